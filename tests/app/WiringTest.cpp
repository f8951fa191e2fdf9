// The buttons of the main window reach the real operations: a whole day's work through the window.
#include "AppFixture.h"
#include "restore/RestoreCodes.h"

namespace ma::test {
namespace {

// Archive, restore and clear run through real button clicks in one installation. After each step
// the test checks that Ura runs again and what the window shows.
TEST_F(AppFixture, ArchiveRestoreAndClearThroughTheWindow) {
    // The target name has a blank and a Slovene letter, so the whole chain from setting to archive
    // must carry such a path.
    const QString target = inst.root.path() + "/Arhiv ordinacije č";
    QDir().mkpath(target);
    setSetting("Arhiv", "LOKACIJA", "DISK");
    setSetting("Arhiv", "DISK", target);
    const QByteArray original = accessDatabase(QByteArray(300000, 'o'));
    inst.writeDatabase(original);
    start();
    ASSERT_EQ(window->targetLocation(), target);

    window->Command1->click();  // every question answered Yes
    EXPECT_TRUE(QFile::exists(target + "/arhiv.rar"));
    EXPECT_EQ(window->text2(), "\r\nArhiviranje baze uspešno zaključeno");
    EXPECT_EQ(inst.prompts.boxes.last().text, "Arhiviranje uspešno zaključeno");
    EXPECT_TRUE(window->Ura->isActive());
    EXPECT_EQ(inst.settings.get("Arhiv", "LOKACIJA"), "DISK");
    EXPECT_EQ(window->TextArhiv->text(),
              "Na mediju je arhiv z dne " + QDateTime::currentDateTime().toString("dd.MM.yyyy"));

    // The database is changed after archiving, so a restore must bring back original and keep the
    // changed file as medikant.old.
    writeFile(inst.databaseFolder + "/medikant.mdb", "spremenjena");
    // gesloDialog is replaced so no dialog opens; it hands the window the first six characters of
    // builtInRestoreCodes().
    window->gesloDialog = [&] { window->setVrniGeslo(builtInRestoreCodes().left(6)); };
    window->Command2->click();
    EXPECT_EQ(readFile(inst.databaseFolder + "/medikant.mdb"), original);
    EXPECT_EQ(readFile(inst.databaseFolder + "/medikant.old"), "spremenjena");
    EXPECT_TRUE(window->Ura->isActive());

    // Command4 deletes arhiv.rar from the target, and TextArhiv then reports that there is no
    // archive.
    window->Command4->click();
    EXPECT_FALSE(QFile::exists(target + "/arhiv.rar"));
    EXPECT_TRUE(window->Ura->isActive());
    EXPECT_EQ(window->TextArhiv->text(), "Na mediju ni arhiva!");
}

// "Arhiviraj" with the stick not ready sends the user to the drive list, and the focus stays there: the
// timer waits until the user leaves the field.
TEST_F(AppFixture, ArchiveToADriveThatIsNotReadyLeavesTheFocusInTheDriveList) {
    const QString usb = inst.addRemovable("USB");
    setSetting("Arhiv", "LOKACIJA", "ZIP");
    setSetting("Arhiv", "ZIP", usb);
    inst.writeDatabase();
    writeFile(inst.databaseFolder + "/arhivRIP/a.rip", "rip");
    start();
    window->show();
    // The drive becomes not ready only after start, so the window opens with a ready stick and
    // only the click meets the failure.
    inst.drives.find(usb)->ready = false;

    window->Command1->click();
    // Pending events run before the focus is checked, so a focus change the click queued is
    // already in place.
    QCoreApplication::processEvents();

    EXPECT_EQ(inst.prompts.boxes.last().text,
              "Pogon " + usb + " ni pripravljen! Preverite oznako pogona in vstavite zunanji medij");
    EXPECT_EQ(window->focusWidget(), window->ComboZIP);
    EXPECT_TRUE(window->uraFollowsFocus());
    window->checkIdle();
    EXPECT_EQ(window->idleViolations(), 0);
}

TEST_F(AppFixture, ButtonsDoNothingWhileTheTimerIsOff) {
    const QString target = inst.root.path() + "/arhiv2";
    QDir().mkpath(target);
    setSetting("Arhiv", "LOKACIJA", "DISK");
    setSetting("Arhiv", "DISK", target);
    inst.writeDatabase();
    start();
    // Boxes from start are dropped, so only the clicks could add any.
    inst.prompts.boxes.clear();
    // With Ura stopped, both buttons must return at once: no box and no archive.
    window->Ura->stop();
    for (QPushButton* b : {window->Command1, window->Command4}) {
        b->click();
    }
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    EXPECT_FALSE(QFile::exists(target + "/arhiv.rar"));
}

}  // namespace
}  // namespace ma::test
