/*
 * Tests how the archive window takes its target folder or drive. The covered paths are typing into
 * Text1 and leaving it, leaving the drive combo, switching between ZIP and DISK, the folder
 * chooser, and the window's buttons. The fixture stores an existing DISK folder "star", starts the
 * window and clears the recorded boxes. typeAndLeave calls the focus handlers in the order a user
 * would trigger them. Each test then checks Text1, targetLocation, the Ura timer, where the focus
 * went and which boxes were shown. A refused entry keeps the focus in Text1 and the timer stopped.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "AppFixture.h"

namespace ma::test {
namespace {

class TargetTest : public AppFixture {
  protected:
    // The stored folder is created before start so that start finds it in place, and the boxes are
    // cleared so each test sees only its own.
    void SetUp() override {
        setSetting("Arhiv", "LOKACIJA", "DISK");
        setSetting("Arhiv", "DISK", inst.root.path() + "/star");
        QDir().mkpath(inst.root.path() + "/star");
        start();
        inst.prompts.boxes.clear();
    }
    // Types a folder into Text1 and leaves the field for a control.
    void typeAndLeave(const QString& text, const QString& next = "Command1") {
        // Got-focus stops the timer first, so the following lost-focus alone decides whether it
        // runs again.
        window->Text1_GotFocus();
        window->Text1->setText(text);
        window->Text1_LostFocus(next);
    }
};

TEST_F(TargetTest, TypedFolderIsValidated) {
    const QString root = inst.root.path();
    const QString old = root + "/star";
    struct Case {
        const char* name;
        QString typed;
        std::optional<Answer> answer;  // to the creation question
        QString text1After;
        QString location;  // the target afterwards
        QString boxTitle, boxText;
        BoxKind kind;
        bool created;
    };
    const QString wrong =
        "! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb za izbiro mape iz seznama!";
    // Traced cases: a trailing separator is dropped and the same folder is accepted without a box.
    // The database and working folders are refused even in another letter case. A missing folder
    // is created on Yes and kept out on No. A missing parent is an error even with Yes queued. An
    // empty field gets its own title and text.
    const QList<Case> cases = {
        {"existing folder, trailing separator", root + "/star/", {}, old, old, {}, {}, BoxKind::Plain, false},
        {"database folder in other case",
         inst.databaseFolder.toUpper() + "/",
         {},
         inst.databaseFolder.toUpper(),
         old,
         "Lokacija",
         "Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!",
         BoxKind::Error,
         false},
        {"working folder in other case",
         inst.programFolder + "/ARHIV",
         {},
         inst.programFolder + "/ARHIV",
         old,
         "Lokacija",
         "Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!",
         BoxKind::Error,
         false},
        {"missing folder, Yes", root + "/nova mapa 'č\"š;ž'", Answer::Yes, root + "/nova mapa 'č\"š;ž'",
         root + "/nova mapa 'č\"š;ž'", "Lokacija",
         "Mapa " + root + "/nova mapa 'č\"š;ž' ne obstaja! Ali želite ustvariti tako mapo?",
         BoxKind::Question, true},
        {"missing folder, No", root + "/ne", Answer::No, root + "/ne", old, "Lokacija",
         "Mapa " + root + "/ne ne obstaja! Ali želite ustvariti tako mapo?", BoxKind::Question, false},
        {"missing parent", root + "/ni/tu", Answer::Yes, root + "/ni/tu", old, "Lokacija",
         "Napačno ime mape " + root + "/ni/tu" + wrong, BoxKind::Error, false},
        {"empty", "", {}, "", old, "Lokacija arhiva", "Vpišite mapo!", BoxKind::Error, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again each time makes every case begin from the stored "star" folder rather
        // than the previous case's result.
        start();  // a fresh window on the stored folder
        inst.prompts.boxes.clear();
        if (c.answer) {
            // Queues the reply that the creation question will receive.
            inst.prompts.answer({*c.answer});
        }
        typeAndLeave(c.typed);
        EXPECT_EQ(window->Text1->text(), c.text1After);
        EXPECT_EQ(window->targetLocation(), c.location);
        // Every case leaves the target drive at the root, whatever was typed.
        EXPECT_EQ(window->targetDrive(), inst.root.path());
        // A refusal puts the focus back into the field, whose got-focus stops the timer; a folder taken lets
        // the focus go and the timer run.
        const bool left = c.location != old || c.typed == root + "/star/";
        EXPECT_EQ(window->focusWidget() == window->Text1, !left);
        EXPECT_EQ(window->Ura->isActive(), left);
        EXPECT_TRUE(window->uraFollowsFocus());
        if (c.boxText.isEmpty()) {
            EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        } else {
            ASSERT_FALSE(inst.prompts.boxes.isEmpty());
            EXPECT_EQ(inst.prompts.boxes.last().title, c.boxTitle);
            EXPECT_EQ(inst.prompts.boxes.last().text, c.boxText);
            EXPECT_EQ(inst.prompts.boxes.last().kind, c.kind);
        }
        if (c.created) {
            EXPECT_TRUE(QDir(c.typed).exists());
        } else if (!c.typed.isEmpty() && c.location == old) {
            // A refused folder must not have been created on disk, even when a Yes was queued, as
            // in the missing-parent case.
            EXPECT_FALSE(QDir(c.typed).exists() && c.answer.has_value());
        }
    }
}

TEST_F(TargetTest, CreationFailureIsReported) {
    const QString folder = inst.root.path() + "/nova";
    // No answer is queued, yet two boxes appear: the creation question and then the error for the
    // failed creation. The stored folder stays the target.
    inst.fs.failOn("createFolder", "/nova");
    typeAndLeave(folder);
    ASSERT_EQ(inst.prompts.boxes.size(), 2);
    EXPECT_TRUE(inst.prompts.boxes[1].text.startsWith("Napačno ime mape " + folder + "!"));
    EXPECT_EQ(window->targetLocation(), inst.root.path() + "/star");
}

TEST_F(TargetTest, LeavingForTheExceptionsSkipsValidation) {
    // Leaving for these three controls skips validation entirely. Neither an empty field nor the
    // database folder shows a box, and the target stays unchanged.
    for (const QString next : {"Option1", "CmdDgn", "Command3"}) {
        SCOPED_TRACE(next.toStdString());
        inst.prompts.boxes.clear();
        typeAndLeave("", next);
        typeAndLeave(inst.databaseFolder, next);
        EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        EXPECT_TRUE(window->Ura->isActive());
        EXPECT_EQ(window->targetLocation(), inst.root.path() + "/star");
    }
}

TEST_F(TargetTest, FocusInAFieldStopsTheTimer) {
    window->Text1_GotFocus();
    EXPECT_FALSE(window->Ura->isActive());
    window->Text1_LostFocus("Command3");
    EXPECT_TRUE(window->Ura->isActive());
}

// Leaving the combo without a choice complains only when the focus goes to Command1 or Text2, not
// to Option2 or Command3. The timer runs again in every case.
TEST_F(TargetTest, DriveListLeftWithoutSelection) {
    const QString usb = inst.addRemovable("USB");
    start();
    window->Option1_Click();
    inst.prompts.boxes.clear();
    struct Case {
        QString next;
        bool box;
    };
    for (const Case& c :
         QList<Case>{{"Option2", false}, {"Command3", false}, {"Command1", true}, {"Text2", true}}) {
        SCOPED_TRACE(c.next.toStdString());
        inst.prompts.boxes.clear();
        window->ComboZIP_GotFocus();
        EXPECT_FALSE(window->Ura->isActive());
        window->ComboZIP_LostFocus(c.next);
        EXPECT_TRUE(window->Ura->isActive());
        ASSERT_EQ(inst.prompts.boxes.size(), c.box ? 1 : 0);
        if (c.box) {
            EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Error);
            EXPECT_EQ(inst.prompts.boxes[0].title, "Lokacija arhiva");
            EXPECT_EQ(inst.prompts.boxes[0].text, "Izberite zunanji pogon!");
        }
    }
    // With a drive chosen, leaving takes it over.
    window->ComboZIP->setCurrentIndex(0);
    // Leaving with a choice made sets both the location and the drive to the chosen removable
    // drive.
    window->ComboZIP_LostFocus("Command1");
    EXPECT_EQ(window->targetLocation(), usb);
    EXPECT_EQ(window->targetDrive(), usb);
    // The tool tip holds the full path, while the text may show only the volume name.
    EXPECT_EQ(window->TextPogon->toolTip(), "Pogon " + usb + " je pripravljen");
    EXPECT_TRUE(window->TextPogon->text().endsWith(" je pripravljen"));
}

TEST_F(TargetTest, SwitchingKindsLoadsTheStoredLocation) {
    const QString usb = inst.addRemovable("USB");
    start();
    // Stored after start, so this shows Option1_Click reads the setting when clicked.
    setSetting("Arhiv", "ZIP", usb);
    window->Option1_Click();
    EXPECT_EQ(window->targetKind(), "ZIP");
    EXPECT_EQ(window->targetLocation(), usb);
    // The combo keeps the path as item data and shows the volume name as item text.
    EXPECT_EQ(window->ComboZIP->currentData().toString(), usb);
    EXPECT_EQ(window->ComboZIP->currentText(), "USB");
    EXPECT_TRUE(window->Text1->text().isEmpty());
    EXPECT_TRUE(window->text2().contains("vstavite zunanji medij in pritisnite"));

    window->Option2_Click();
    EXPECT_EQ(window->targetKind(), "DISK");
    EXPECT_EQ(window->targetLocation(), inst.root.path() + "/star");
    // Switching to DISK clears the combo selection.
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);
    EXPECT_EQ(
        window->text2(),
        "\r\nZa arhiviranje podatkov izberite mapo na trdem disku in pritisnite gumb ARHIVIRAJ! \r\n\r\n"
        "Za obnovitev podatkov izberite mapo na trdem disku in pritisnite gumb OBNOVI!");

    // The stored drive is gone: nothing is selected and the status speaks of that drive.
    setSetting("Arhiv", "ZIP", "/media/ana/STARI");
    // The stored drive is not in the list, so nothing is selected, yet the status still names it.
    window->Option1_Click();
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);
    EXPECT_EQ(window->TextPogon->toolTip(), "Pogon /media/ana/STARI ni pripravljen");
    EXPECT_TRUE(window->TextPogon->text().endsWith(" ni pripravljen"));

    // No folder stored: fields and status lines empty, no stale drive.
    inst.settings.values.remove("Arhiv/DISK");
    // With no DISK setting, the field, the drive status line and the target drive all stay empty
    // instead of keeping the drive from the ZIP switch.
    window->Option2_Click();
    EXPECT_TRUE(window->Text1->text().isEmpty());
    EXPECT_TRUE(window->TextPogon->text().isEmpty());
    EXPECT_TRUE(window->targetDrive().isEmpty());
}

TEST_F(TargetTest, FolderChooserResult) {
    const QString chosen = inst.root.path() + "/izbrana";
    QDir().mkpath(chosen);
    struct Case {
        const char* name;
        std::optional<QString> result;
        QString text1, location, box;
    };
    const QString star = inst.root.path() + "/star";
    // A nullopt result means the chooser was cancelled and leaves everything as it was. A trailing
    // slash is dropped. A folder that no longer exists is shown in Text1 but not taken, and an
    // empty result is refused.
    const QList<Case> cases = {
        {"confirmed", chosen + "/", chosen, chosen, {}},
        {"cancelled keeps Text1", std::nullopt, star, star, {}},
        {"vanished", inst.root.path() + "/izginila", inst.root.path() + "/izginila", star,
         "Mapa " + inst.root.path() +
             "/izginila ne obstaja! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb za izbiro mape "
             "iz "
             "seznama!"},
        {"empty", QString(""), "", star, "Vpišite mapo!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        inst.prompts.boxes.clear();
        // Replaces the real dialog so that each case decides what the chooser returns.
        window->folderChooser = [&](const QString&) { return c.result; };
        window->CmdDgn_Click();
        EXPECT_EQ(window->Text1->text(), c.text1);
        EXPECT_EQ(window->targetLocation(), c.location);
        // A refused folder keeps the focus in Text1, which holds the timer; otherwise it runs.
        EXPECT_EQ(window->Ura->isActive(), c.box.isEmpty());
        EXPECT_EQ(window->focusWidget() == window->Text1, !c.box.isEmpty());
        EXPECT_TRUE(window->uraFollowsFocus());
        EXPECT_EQ(boxTexts(), c.box.isEmpty() ? QStringList{} : QStringList{c.box});
    }
}

TEST_F(TargetTest, ButtonsOfTheWindow) {
    window->setText2("\r\nArhiviranje uspešno zaključeno");
    // Clicking Text2 replaces any message with the instructions.
    window->Text2_Click();
    EXPECT_EQ(window->text2(), window->navodila());

    window->CmdHelp_Click();
    // Without arhiv.html in the program folder, help reports an error. Once the file exists, it is
    // handed to the desktop to open.
    EXPECT_TRUE(inst.prompts.boxes.last().text.startsWith("Ne morem odpreti pomoči"));
    writeFile(inst.programFolder + "/arhiv.html", "<html></html>");
    window->CmdHelp_Click();
    EXPECT_EQ(inst.desktop.documents, QStringList{inst.programFolder + "/arhiv.html"});

    window->show();
    window->Ura->stop();
    // With the timer stopped, as during a run, "Izhod" does nothing, and it closes the window only
    // once the timer runs.
    window->Command3_Click();
    EXPECT_TRUE(window->isVisible());  // "Izhod" is idle-only
    window->Ura->start();
    window->Command3_Click();
    EXPECT_FALSE(window->isVisible());
}

// The real focus signals reach the handlers: leaving Text1 for "Arhiviraj" validates, a message box does not.
TEST_F(TargetTest, FocusChangesReachTheHandlers) {
    // Real focus needs a shown, active window and processed events, unlike the direct handler
    // calls in the other tests.
    window->show();
    QApplication::setActiveWindow(window.get());
    window->Text1->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(window->Ura->isActive());
    window->Text1->setText("");
    window->Command1->setFocus();
    QApplication::processEvents();
    // Exactly one box appears, so the box taking the focus did not trigger a second validation,
    // and the focus returns to Text1.
    EXPECT_EQ(boxTexts(), QStringList{"Vpišite mapo!"});
    EXPECT_EQ(QApplication::focusWidget(), window->Text1);
}

}  // namespace
}  // namespace ma::test
