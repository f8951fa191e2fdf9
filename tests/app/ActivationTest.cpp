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
    void forgetTarget() {
        for (const char* key : {"Arhiv/LOKACIJA", "Arhiv/ZIP", "Arhiv/DISK"}) {
            inst.settings.values.remove(QString::fromLatin1(key));
        }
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
        // With a window manager, the window system's own first activation too: on a busy machine it can come
        // after the first showing's, and it must not be taken for the user's return from another window.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        settle();
    }
    // Lets everything the window system has queued run.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }
    // The user clicks into another program's window (and later back into this one's title).
    void switchAway() {
        other.show();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
        QTest::mouseClick(&other, Qt::LeftButton);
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
        window->checkIdle();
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

#ifdef NDEBUG  // a debug build stops at the first finding instead of counting it
// The check that runs whenever the window waits finds a timer left stopped with the focus on a button.
TEST_F(Activation, TheIdleCheckFindsATimerLeftStopped) {
    storeZip(usb);
    open();
    window->checkIdle();
    EXPECT_EQ(window->idleViolations(), 0);
    window->Ura->stop();
    window->checkIdle();
    EXPECT_EQ(window->idleViolations(), 1);
    window->Ura->start();
}
#endif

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
        forgetTarget();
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

// ---------------------------------------------------------------- the keyboard (and the mouse) table

// How the focus gets from the field to a button, and how the button is then worked.
enum class Path { TabSpace, TabEnter, BacktabSpace, Shortcut, Mouse };

// From the drive list or the folder field to each button, by each path: the field is validated before the
// button acts (refused, created on Yes, or taken), and a refused field keeps the focus.
TEST_F(Activation, EveryWayToAButtonValidatesTheFieldFirst) {
    const QString created = inst.root.path() + "/nova";
    struct Case {
        const char* name;
        bool zip;
        QString typed;  // into Text1; for the drive list: "usb" selects the drive, empty selects none
        const char* button;
        Path path;
        std::optional<Answer> answer;
        QStringList boxes;
        QString acted;  // the target the button acted on; empty: it did not act
        QString focus;  // where the focus is afterwards
    };
    const QString ask = "Mapa " + created + " ne obstaja! Ali želite ustvariti tako mapo?";
    const QList<Case> cases = {
        // The folder field: Tab passes the folder button, which does not act, so the folder is validated
        // when the focus moves on; Shift+Tab reaches the chosen option first.
        {"folder taken, Tab, Space", false, folderB, "Command1", Path::TabSpace, {}, {}, folderB, "Command1"},
        {"folder taken, Tab, Enter", false, folderB, "Command4", Path::TabEnter, {}, {}, folderB, "Command4"},
        {"folder created on Yes, Tab, Space",
         false,
         created,
         "Command2",
         Path::TabSpace,
         Answer::Yes,
         {ask},
         created,
         "Command2"},
        {"folder refused, Tab",
         false,
         inst.databaseFolder,
         "Command1",
         Path::TabSpace,
         {},
         {kDatabaseFolder},
         {},
         "Text1"},
        {"folder not created on No, Tab",
         false,
         created,
         "Command4",
         Path::TabEnter,
         Answer::No,
         {ask},
         {},
         "Text1"},
        {"folder taken, Shift+Tab, Space",
         false,
         folderB,
         "Command4",
         Path::BacktabSpace,
         {},
         {},
         folderB,
         "Command4"},
        {"folder refused, Shift+Tab",
         false,
         inst.databaseFolder,
         "Command2",
         Path::BacktabSpace,
         {},
         {kDatabaseFolder},
         {},
         "Text1"},
        {"folder taken, shortcut", false, folderB, "Command2", Path::Shortcut, {}, {}, folderB, "Command2"},
        {"folder refused, shortcut",
         false,
         inst.databaseFolder,
         "Command1",
         Path::Shortcut,
         {},
         {kDatabaseFolder},
         {},
         "Text1"},
        {"folder created on Yes, mouse",
         false,
         created,
         "Command4",
         Path::Mouse,
         Answer::Yes,
         {ask},
         created,
         "Command4"},
        {"folder refused, mouse",
         false,
         inst.databaseFolder,
         "Command2",
         Path::Mouse,
         {},
         {kDatabaseFolder},
         {},
         "Text1"},
        // The drive list.
        {"drive taken, Tab, Space", true, "usb", "Command2", Path::TabSpace, {}, {}, "usb", "Command2"},
        {"drive taken, Shift+Tab, Enter",
         true,
         "usb",
         "Command1",
         Path::BacktabSpace,
         {},
         {},
         "usb",
         "Command1"},
        {"no drive, Tab", true, "", "Command1", Path::TabEnter, {}, {kNoDrive}, {}, "ComboZIP"},
        {"no drive, Shift+Tab", true, "", "Command4", Path::BacktabSpace, {}, {kNoDrive}, {}, "ComboZIP"},
        {"no drive, shortcut", true, "", "Command4", Path::Shortcut, {}, {kNoDrive}, {}, "ComboZIP"},
        {"drive taken, mouse", true, "usb", "Command4", Path::Mouse, {}, {}, "usb", "Command4"},
        {"no drive, mouse", true, "", "Command2", Path::Mouse, {}, {kNoDrive}, {}, "ComboZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(created).removeRecursively();
        forgetTarget();
        c.zip ? storeZip("/media/ana/DRUG") : storeDisk(folderA);
        open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));  // keys reach an active window
        settle();
        inst.prompts.boxes.clear();
        inst.prompts.script.clear();
        if (c.answer) {
            inst.prompts.answer({*c.answer});
        }
        acted.clear();
        QWidget* field = c.zip ? static_cast<QWidget*>(window->ComboZIP) : window->Text1;
        if (c.zip) {
            field->setFocus(Qt::MouseFocusReason);
            settle();
            if (!c.typed.isEmpty()) {
                QTest::keyClick(window->ComboZIP, Qt::Key_Down);  // the first drive: usb
            }
            ASSERT_EQ(window->ComboZIP->currentIndex(), c.typed.isEmpty() ? -1 : 0);
        } else {
            typeInto(window->Text1, c.typed);
        }
        ASSERT_EQ(focusName(), field->objectName());
        auto* button = window->findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);

        switch (c.path) {
            case Path::TabSpace:
            case Path::TabEnter:
            case Path::BacktabSpace: {
                const Qt::Key step = c.path == Path::BacktabSpace ? Qt::Key_Backtab : Qt::Key_Tab;
                for (int i = 0; i < 12 && window->focusWidget() != button; ++i) {
                    QTest::keyClick(window->focusWidget(), step);
                    settle();
                    if (window->focusWidget() == field) {
                        break;  // refused: the field has the focus back
                    }
                }
                if (window->focusWidget() == button) {
                    QTest::keyClick(button, c.path == Path::TabEnter ? Qt::Key_Return : Qt::Key_Space);
                }
                break;
            }
            case Path::Shortcut:
                button->setShortcut(QKeySequence(Qt::ALT | Qt::Key_K));
                QTest::keyClick(window->focusWidget(), Qt::Key_K, Qt::AltModifier);
                EXPECT_TRUE(
                    QTest::qWaitFor([&] { return !acted.isEmpty() || !inst.prompts.boxes.isEmpty(); }));
                break;
            case Path::Mouse:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
        }
        settle();
        EXPECT_EQ(boxTexts(), c.boxes);
        const QString target = c.acted == "usb" ? usb : c.acted;
        EXPECT_EQ(acted, target.isEmpty() ? QStringList{}
                                          : QStringList{QString::fromLatin1(c.button) + ' ' + target});
        EXPECT_EQ(focusName(), c.focus);
        EXPECT_FALSE(button->isDown());
        expectIdleAndConsistent();
        window.reset();
    }
}

// "Izhod" and the folder button are the ways out of the folder field that do not validate it, by mouse and
// by keyboard alike; the folder button validates on its own after its dialog.
TEST_F(Activation, IzhodAndTheFolderButtonLeaveTheFieldWithoutValidating) {
    storeDisk(folderA);
    const QString missing = inst.root.path() + "/ni";
    const QString cmdDgnBox =
        "Mapa " + missing +
        " ne obstaja! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb za izbiro mape iz seznama!";
    for (const bool keyboard : {false, true}) {
        SCOPED_TRACE(keyboard ? "keyboard" : "mouse");
        open();
        int chooserShown = 0;
        window->folderChooser = [&](const QString&) {
            ++chooserShown;
            return std::optional<QString>();  // cancelled: Text1 stays as typed
        };
        inst.prompts.boxes.clear();
        typeInto(window->Text1, missing);
        if (keyboard) {
            QTest::keyClick(window->Text1, Qt::Key_Tab);
            settle();
            ASSERT_EQ(focusName(), "CmdDgn");
            EXPECT_TRUE(inst.prompts.boxes.isEmpty());  // passing the button validates nothing yet
            QTest::keyClick(window->CmdDgn, Qt::Key_Space);
        } else {
            QTest::mouseClick(window->CmdDgn, Qt::LeftButton);
        }
        settle();
        EXPECT_EQ(chooserShown, 1);
        EXPECT_EQ(boxTexts(), QStringList{cmdDgnBox});  // the button's own check, not the creation question
        EXPECT_FALSE(QFileInfo::exists(missing));
        EXPECT_EQ(focusName(), "Text1");
        expectIdleAndConsistent();

        inst.prompts.boxes.clear();
        typeInto(window->Text1, inst.databaseFolder);
        QTest::mouseClick(window->Command3, Qt::LeftButton);
        EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        EXPECT_FALSE(window->isVisible());  // "Izhod" closed the window
        window.reset();
    }
}

}  // namespace
}  // namespace ma::test
