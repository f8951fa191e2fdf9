// The main window activated and deactivated for real: by another window taking the activation, by its own
// boxes and dialogs, and by the keyboard and the mouse moving between its controls. The same program runs
// offscreen and on a virtual display with a window manager (scripts/with-window-manager).
#include <QMessageBox>
#include <QToolButton>

#include "AppFixture.h"

namespace ma::test {
namespace {

const QString kNoDrive = QStringLiteral("Izberite zunanji pogon!");
const QString kDatabaseFolder =
    QStringLiteral("Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!");

class Activation : public AppFixture {
  public:
    QWidget other;  // the window of another program
    QString usb;
    QString folderA, folderB;
    QStringList acted;  // "button target" of each operation that ran while the window was idle

    void SetUp() override {
        usb = inst.addRemovable("USB");
        folderA = inst.root.path() + "/arhivA";
        folderB = inst.root.path() + "/arhivB";
        QDir().mkpath(folderA);
        QDir().mkpath(folderB);
        inst.writeDatabase();
        other.setWindowTitle(QStringLiteral("Drug program"));
        other.resize(240, 120);
        // Boxes are real modal windows that take the activation, closed as soon as they have it.
        inst.prompts.onShow = [](const ScriptedPrompts::Box& b) {
            QMessageBox box(QMessageBox::NoIcon, b.title, b.text, QMessageBox::Ok,
                            QApplication::activeWindow());
            QTimer::singleShot(0, &box, [&box] {
                EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
                box.accept();
            });
            box.exec();
        };
    }
    void storeZip(const QString& drive) {
        setSetting("Arhiv", "LOKACIJA", "ZIP");
        setSetting("Arhiv", "ZIP", drive);
    }
    void storeDisk(const QString& folder) {
        setSetting("Arhiv", "LOKACIJA", "DISK");
        setSetting("Arhiv", "DISK", folder);
    }
    // Loads and shows the window, and waits until its first activation has run.
    void open() {
        ASSERT_TRUE(load());
        window->Ura->setInterval(20);  // status passes come quickly
        const auto record = [this](const char* button) {
            return [this, button] {
                if (window->uraEnabled()) {  // as every operation: nothing while the window is busy
                    acted << QString::fromLatin1(button) + ' ' + window->targetLocation();
                }
            };
        };
        window->archiveOperation = record("Command1");
        window->restoreOperation = record("Command2");
        window->clearOperation = record("Command4");
        window->show();
        // Active at once, or (offscreen, where nothing takes the activation back from a closed box) at
        // least shown with its first activation run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startPending(); }));
        settle();
    }
    // Lets everything the window system has queued run.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }
    void switchAway() {
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        settle();
    }
    void switchBack() {
        const int before = window->activations();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->activations() > before; }));
        settle();
    }
    QString focusName() const {
        return window->focusWidget() ? window->focusWidget()->objectName() : QStringLiteral("(none)");
    }
    void expectIdleAndConsistent() {
        EXPECT_TRUE(window->uraFollowsFocus()) << "focus " << focusName().toStdString();
        EXPECT_EQ(window->idleViolations(), 0);
    }
    // The timer runs: the drive line follows a drive that goes and comes back.
    void expectStatusFollowsTheDrive() {
        ASSERT_FALSE(window->targetDrive().isEmpty());
        FakeDrives::Drive* drive = inst.drives.find(window->targetDrive());
        ASSERT_NE(drive, nullptr);
        drive->ready = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->TextPogon->text().endsWith(" ni pripravljen"); }));
        drive->ready = true;
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->TextPogon->text().endsWith(" je pripravljen"); }));
    }
    // The buttons act, each once, on the current target.
    void expectButtonsAct() {
        acted.clear();
        const QString target = window->targetLocation();
        for (QPushButton* b : {window->Command1, window->Command2, window->Command4}) {
            QTest::mouseClick(b, Qt::LeftButton);
        }
        EXPECT_EQ(acted, (QStringList{"Command1 " + target, "Command2 " + target, "Command4 " + target}));
    }
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // typing replaces what was there
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->text(), text);
        settle();
    }
};

// Focus in a field, another program takes the activation and gives it back: the activation moves the
// focus to "Arhiviraj", so the field's lost-focus handler runs once; the timer runs again.
TEST_F(Activation, SwitchingProgramsWithTheFocusInAFieldLeavesItValidated) {
    struct Case {
        const char* name;
        bool zip;
    };
    for (const Case& c : {Case{"drive list", true}, Case{"folder field", false}}) {
        SCOPED_TRACE(c.name);
        c.zip ? storeZip(usb) : storeDisk(folderA);
        open();
        ASSERT_EQ(focusName(), "Command1");
        if (c.zip) {
            window->ComboZIP->setFocus(Qt::MouseFocusReason);
            settle();
        } else {
            typeInto(window->Text1, folderB);
        }
        EXPECT_FALSE(window->Ura->isActive());  // the field holds the focus
        switchAway();
        EXPECT_FALSE(window->Ura->isActive());
        expectIdleAndConsistent();
        switchBack();
        EXPECT_EQ(focusName(), "Command1");
        EXPECT_TRUE(window->Ura->isActive());
        EXPECT_EQ(window->targetLocation(), c.zip ? usb : folderB);  // the field's value was taken
        EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        expectIdleAndConsistent();
        expectStatusFollowsTheDrive();
        expectButtonsAct();
        expectIdleAndConsistent();
        window.reset();
        inst.prompts.boxes.clear();
    }
}

// A field that refuses when the activation moves the focus on refuses once: the activation the window
// gets back from the refusal's box is not one of its own, so it does not move the focus again.
TEST_F(Activation, ARefusalOnActivationIsShownOnceAndKeepsTheField) {
    storeZip("/media/ana/DRUG");  // not attached: the first activation leaves the focus in the drive list
    open();
    EXPECT_EQ(focusName(), "ComboZIP");
    EXPECT_FALSE(window->Ura->isActive());
    switchAway();
    switchBack();
    settle();
    EXPECT_EQ(boxTexts(), QStringList{kNoDrive});
    EXPECT_EQ(focusName(), "ComboZIP");
    expectIdleAndConsistent();
    // Another round shows it once more, no more.
    switchAway();
    switchBack();
    settle();
    EXPECT_EQ(boxTexts(), (QStringList{kNoDrive, kNoDrive}));
    EXPECT_EQ(focusName(), "ComboZIP");
    expectIdleAndConsistent();
    // A drive chosen with the keyboard, then Tab: taken, and the window is alive.
    QTest::keyClick(window->ComboZIP, Qt::Key_Down);
    QTest::keyClick(window->ComboZIP, Qt::Key_Tab);
    settle();
    EXPECT_EQ(window->targetLocation(), usb);
    EXPECT_TRUE(window->Ura->isActive());
    expectStatusFollowsTheDrive();
    expectButtonsAct();
    expectIdleAndConsistent();
}

// The first showing and the window system's first activation are one activation: the focus the first
// activation chose stays.
TEST_F(Activation, FirstActivationKeepsTheFocusItChose) {
    struct Case {
        const char* name;
        std::function<void(Activation&)> store;
        QString focus;
        QStringList boxes;
    };
    const QList<Case> cases = {
        {"stored drive absent", [](Activation& t) { t.storeZip("/media/ana/DRUG"); }, "ComboZIP", {}},
        {"no folder stored",
         [](Activation& t) { t.setSetting("Arhiv", "LOKACIJA", "DISK"); },
         "Text1",
         {"Vpišite mapo za shranjevanje arhiva!"}},
        {"stored drive present", [](Activation& t) { t.storeZip(t.usb); }, "Command1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst.settings.values.clear();
        inst.prompts.boxes.clear();
        c.store(*this);
        open();
        EXPECT_EQ(window->activations(), 1);
        EXPECT_EQ(focusName(), c.focus);
        EXPECT_EQ(boxTexts(), c.boxes);
        expectIdleAndConsistent();
        window.reset();
    }
}

// A refusal puts the focus into the field and it stays there after the box; the button clicked does not
// act and is not left drawn pressed. With a folder the field takes, the button acts on it.
TEST_F(Activation, RefusalKeepsTheFieldAndTheClickedButtonDoesNotAct) {
    storeDisk(folderA);
    open();
    for (QPushButton* button : {window->Command1, window->Command2, window->Command4}) {
        SCOPED_TRACE(button->objectName().toStdString());
        inst.prompts.boxes.clear();
        acted.clear();
        typeInto(window->Text1, inst.databaseFolder);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(boxTexts(), QStringList{kDatabaseFolder});
        EXPECT_EQ(focusName(), "Text1");
        EXPECT_TRUE(acted.isEmpty());
        EXPECT_FALSE(button->isDown());
        EXPECT_EQ(window->targetLocation(), folderA);
        expectIdleAndConsistent();
    }
    typeInto(window->Text1, folderB);
    QTest::mouseClick(window->Command2, Qt::LeftButton);
    EXPECT_EQ(acted, QStringList{"Command2 " + folderB});
    EXPECT_EQ(focusName(), "Command2");
    expectIdleAndConsistent();
}

// A dialog of the window closing activates it: the focus goes to "Arhiviraj" and the folder typed before
// the dialog opened is validated.
TEST_F(Activation, ClosingTheAboutBoxActivatesTheWindow) {
    storeDisk(folderA);
    open();
    typeInto(window->Text1, folderB);
    const int before = window->activations();
    QTimer::singleShot(0, window.get(), [] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(QApplication::activeModalWidget()));
        QApplication::activeModalWidget()->close();
    });
    QTest::mouseClick(window->Image1, Qt::LeftButton);
    settle();
    EXPECT_EQ(window->activations(), before + 1);
    EXPECT_EQ(focusName(), "Command1");
    EXPECT_EQ(window->targetLocation(), folderB);
    EXPECT_TRUE(window->Ura->isActive());
    expectIdleAndConsistent();
    expectStatusFollowsTheDrive();
}

}  // namespace
}  // namespace ma::test
