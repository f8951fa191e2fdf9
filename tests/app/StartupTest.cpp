/*
 * Checks what FrmArhiv and its helpers do at start-up, before the user acts. It covers the
 * refusals that close the window, the detection of a desktop folder, and the title, labels, log
 * line and timer of a good start. It also covers the notice for a database left only as
 * medikant.old, how the database folder and label follow the settings, and how readSqlConfig
 * reads, completes or rewrites Medikant.ini. Finally it checks which drives the combo offers and
 * how Form_Activate puts the stored archive target in order. Window tests go through AppFixture's
 * load() or start(); the others call the functions directly with an Installation's fakes.
 */
#include <QComboBox>
#include <QLabel>

#include "AppFixture.h"
#include "app/MedikantIni.h"

namespace ma::test {
namespace {

// ---------------------------------------------------------------- refusals

// Each refusal closes the window with its own error box, and logs only after the desktop checks.
TEST_F(AppFixture, StartupRefusalsCloseTheWindowWithTheirBox) {
    struct Case {
        const char* name;
        std::function<void(Installation&)> arrange;
        QString text;
        QString logLine;
    };
    const QList<Case> cases = {
        {"program folder on the desktop",
         [](Installation& i) { i.programFolder = i.root.path() + "/home/ana/Namizje"; },
         "Program ste sprožili iz namizja! Preverite bljižnico do programa!",
         {}},
        {"working directory on the desktop",
         [](Installation& i) { i.fs.fakeCurrentDirectory = "/home/ana/Desktop"; },
         "Napačna bljižnica do programa! Izdelajte novo bljižnico!",
         {}},
        {"no archiver", [](Installation& i) { QFile::remove(i.programFolder + "/rar"); },
         "Ne najdem programa rar.exe! Poskrbite da se bo program rar.exe nahajal na istem direktoriju kot "
         "medikant!",
         "Ne najdem programa rar.exe!"},
        {"SQL Server without backup script", [](Installation& i) { i.settings.values["Baze/TIP"] = "S"; },
         "Ne najdem skripta za backup baze! Poskrbite da se bo skript nahajal na istem direktoriju kot "
         "medikant!",
         "Ne najdem skripta backup_script.sql!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i;
        c.arrange(i);
        Services svc = i.services();
        // The arranged program folder is set on the services explicitly, so the checks tied to it
        // see this case's folder.
        svc.programFolder = i.programFolder;
        FrmArhiv w(svc);
        EXPECT_FALSE(w.Form_Load());
        EXPECT_TRUE(w.refused());
        // A refused start must leave the monitor timer stopped.
        EXPECT_FALSE(w.Ura->isActive());
        ASSERT_FALSE(i.prompts.boxes.isEmpty());
        const auto& box = i.prompts.boxes.last();
        EXPECT_EQ(box.kind, BoxKind::Error);
        EXPECT_EQ(box.title, "Medikant - Arhiv");
        EXPECT_EQ(box.text, c.text);
        const QStringList log = QString::fromLocal8Bit(readFile(i.programFolder + "/arhiv/logfile.mdk"))
                                    .split("\r\n", Qt::SkipEmptyParts);
        // An empty logLine marks a desktop refusal, which must leave the log empty. The other
        // refusals expect the start line first and then their own line.
        if (c.logLine.isEmpty()) {
            EXPECT_TRUE(log.isEmpty()) << log.join('|').toStdString();
        } else {
            ASSERT_EQ(log.size(), 2);
            EXPECT_TRUE(log[0].startsWith("Vklop Baza="));
            EXPECT_EQ(log[1], c.logLine);
        }
    }
}

// A path whose last part ends in "desktop" or "namizje", in any letter case, counts, even inside a
// longer name such as "mojnamizje". A desktop that is only a parent folder does not count, and
// neither does an empty path.
TEST(DesktopFolder, EndsInDesktopInAnyCase) {
    const QList<std::pair<QString, bool>> cases = {
        {"/home/duz/Desktop", true},        {"/home/duz/desktop", true}, {"/d/mojnamizje", true},
        {"/home/duz/Desktop/Arhiv", false}, {"/opt/medikant", false},    {"", false},
    };
    for (const auto& [folder, desktop] : cases) {
        EXPECT_EQ(endsInDesktop(folder), desktop) << folder.toStdString();
    }
}

TEST_F(AppFixture, SuccessfulStartLogsTitlesAndRunsTheMonitor) {
    inst.writeDatabase();
    setSetting("Arhiv", "Verzija", "3.0");
    // The stored version 3.0 is raised to 3.1 both in the window title and in the settings.
    ASSERT_TRUE(load());
    EXPECT_EQ(window->windowTitle(), "Medikant - Arhiv Ver. 3.1");
    EXPECT_EQ(inst.settings.get("Arhiv", "Verzija"), "3.1");
    // The date is the fixture clock's, written as day.month.year.
    EXPECT_EQ(window->Label2->text(), "Današnji datum: 12.12.2026");
    EXPECT_EQ(window->Label3->text(), "Lokacija baze: " + inst.databaseFolder);
    EXPECT_EQ(inst.logLines(), QStringList{"Vklop Baza=" + inst.databaseFolder});
    EXPECT_EQ(window->text2(),
              "\r\nZa arhiviranje podatkov vstavite zunanji medij in pritisnite gumb ARHIVIRAJ! \r\n\r\n"
              "Za obnovitev podatkov vstavite zunanji medij z arhivom in pritisnite gumb OBNOVI!");
    EXPECT_TRUE(window->Ura->isActive());
    // The monitor timer Ura fires every 3000 ms. startPending stays true after load until
    // Form_Activate clears it, as the activation test checks.
    EXPECT_EQ(window->Ura->interval(), 3000);
    EXPECT_TRUE(window->startPending());
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    // The first pass ran: no target yet, so the drive is not ready.
    EXPECT_EQ(window->TextPogon->text(), "Pogon  ni pripravljen");
}

// A restore cut short by a power cut leaves the database only as medikant.old: the staff are told at
// start-up, in Text2 and the log, to call support before they restore; the status line says what it always
// says of a missing database.
TEST_F(AppFixture, ADatabaseStandingOnlyAsItsSafetyCopyIsToldAtStartUp) {
    // Only the safety copy is written, so medikant.mdb is absent from the database folder.
    writeFile(inst.databaseFolder + "/medikant.old", "the only copy");
    const QString notice =
        "Pozor: v mapi baze podatkov ni baze medikant.mdb, je pa njena varnostna kopija medikant.old, ki jo "
        "je "
        "pustilo prekinjeno obnavljanje. Pred obnavljanjem ali arhiviranjem pokličite Vomo, tel: 01 555 72 "
        "18.";
    start();
    // The notice follows the usual start text after a blank line, and the same words go to the log
    // as one line.
    EXPECT_TRUE(window->text2().endsWith("\r\n\r\n" + notice)) << window->text2().toStdString();
    EXPECT_TRUE(inst.logLines().contains(notice));
    EXPECT_EQ(window->TextBaza->text(), "Baza podatkov ni prisotna");

    // With the database in its place, nothing is said.
    inst.writeDatabase();
    // Starts again on the same installation, now with medikant.mdb present.
    start();
    EXPECT_FALSE(window->text2().contains("Pozor")) << window->text2().toStdString();
}

// ---------------------------------------------------------------- database folder and kind

TEST_F(AppFixture, DatabaseFolderAndLabelFollowTheSettings) {
    struct Case {
        QString mdb;  // null: not set
        QString tip;  // null: not set
        QString folder;
        QString label;
    };
    const QString p = inst.programFolder;
    const QString d = inst.databaseFolder;
    // An unset MDB falls back to the program folder. One trailing separator is dropped, but from
    // two only one is. A bare separator counts as unset. A TIP of lower-case s is neither kind,
    // which leaves the label with nothing around its dash and TextBaza empty.
    const QList<Case> cases = {
        {{}, {}, p, "Lokacija baze: " + p},
        {d + "/", "A", d, "Lokacija baze: " + d},
        {d + "//", "A", d + "/", "Lokacija baze: " + d + "/"},
        {"/", "A", p, "Lokacija baze: " + p},  // a value with only a separator
        {d, "s", d, "Lokacija baze:  - "},     // neither kind: no database line at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mdb.toStdString() + " " + c.tip.toStdString());
        // The settings are cleared on each pass so a case's MDB or TIP cannot carry into the next.
        inst.settings.values.clear();
        if (!c.mdb.isNull()) {
            setSetting("Baze", "MDB", c.mdb);
        }
        if (!c.tip.isNull()) {
            setSetting("Baze", "TIP", c.tip);
        }
        ASSERT_TRUE(load());
        EXPECT_EQ(window->globals().databaseFolder, c.folder);
        EXPECT_EQ(window->Label3->text(), c.label);
        EXPECT_EQ(window->TextBaza->text(), c.tip == "s" ? "" : "Baza podatkov ni prisotna");
    }
}

TEST_F(AppFixture, SqlServerLabelShowsServerAndDatabase) {
    // TIP S refuses to start without backup_script.sql in the database folder, so the script is
    // written first.
    setSetting("Baze", "TIP", "S");
    writeFile(inst.databaseFolder + "/backup_script.sql", "BACKUP");
    writeFile(inst.programFolder + "/Medikant.ini", "BAZA=dbPraksa\r\nDSN=praksa\r\nSERVER=SRV\\SQL");
    ASSERT_TRUE(load());
    // The label joins SERVER and BAZA with a dash; DSN goes only to globals().sqlDsn.
    EXPECT_EQ(window->Label3->text(), "Lokacija baze: SRV\\SQL - dbPraksa");
    EXPECT_EQ(window->globals().sqlDsn, "praksa");
    EXPECT_TRUE(window->TextBaza->text().isEmpty());
}

// ---------------------------------------------------------------- Medikant.ini

TEST(MedikantIni, FormsOfTheFile) {
    struct Case {
        const char* name;
        QByteArray content;  // empty: no file
        SqlConfig expected;
        QByteArray rewritten;  // empty: file unchanged
        bool box;
    };
    const SqlConfig fromSettings{"REGSRV", "regBaza", "regDsn"};
    // Keyed values are trimmed, the first line of a key wins, and other lines are ignored. A file
    // with no upper-case key is the older form: its first line names the database, or the settings
    // do when that line is blank. The server and DSN then come from the settings, and the file is
    // rewritten keyed as BAZA, DSN, SERVER, with no box. A keyed file lacking DSN, with a blank
    // DSN, or with SERVER but no BAZA takes all three values from the settings, is rewritten, and
    // shows an information box.
    const QList<Case> cases = {
        {"no file", {}, fromSettings, {}, false},
        {"keys with blanks", "BAZA=  dbX  \r\nDSN= dsnX\r\nSERVER=srvX ", {"srvX", "dbX", "dsnX"}, {}, false},
        {"keys in another order and further lines",
         "x\r\nSERVER=s1\r\nBAZA=b1\r\nDSN=d1\r\nDSN=d2",
         {"s1", "b1", "d1"},
         {},
         false},
        {"older form",
         "dbStara\r\nkar koli\r\n",
         {"REGSRV", "dbStara", "regDsn"},
         "BAZA=dbStara\r\nDSN=regDsn\r\nSERVER=REGSRV",
         false},
        {"older form without a line end",
         "dbEna",
         {"REGSRV", "dbEna", "regDsn"},
         "BAZA=dbEna\r\nDSN=regDsn\r\nSERVER=REGSRV",
         false},
        {"older form, empty first line",
         "   \r\nx",
         {"REGSRV", "regBaza", "regDsn"},
         "BAZA=regBaza\r\nDSN=regDsn\r\nSERVER=REGSRV",
         false},
        {"lower-case key is the older form",
         "baza=X\r\n",
         {"REGSRV", "baza=X", "regDsn"},
         "BAZA=baza=X\r\nDSN=regDsn\r\nSERVER=REGSRV",
         false},
        {"DSN missing", "BAZA=b\r\nSERVER=s", fromSettings, "BAZA=regBaza\r\nDSN=regDsn\r\nSERVER=REGSRV",
         true},
        {"DSN empty", "BAZA=b\r\nDSN=  \r\nSERVER=s", fromSettings,
         "BAZA=regBaza\r\nDSN=regDsn\r\nSERVER=REGSRV", true},
        {"SERVER without BAZA takes nothing", "SERVER=s\r\nDSN=d", fromSettings,
         "BAZA=regBaza\r\nDSN=regDsn\r\nSERVER=REGSRV", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation i(false);
        // These are the values readSqlConfig falls back to, the same as fromSettings.
        i.settings.values = {{"Baze/SQLS", "REGSRV"}, {"Baze/SQLdB", "regBaza"}, {"Baze/SQLDSN", "regDsn"}};
        const QString path = i.programFolder + "/Medikant.ini";
        if (!c.content.isEmpty()) {
            writeFile(path, c.content);
        }
        EXPECT_EQ(readSqlConfig(i.fs, i.settings, i.prompts, i.programFolder), c.expected);
        // With no rewrite expected, the file must read back exactly as written, which is nothing
        // when no file was written.
        EXPECT_EQ(readFile(path), c.rewritten.isEmpty() ? c.content : c.rewritten);
        if (c.box) {
            ASSERT_EQ(i.prompts.boxes.size(), 1);
            EXPECT_EQ(i.prompts.boxes[0].kind, BoxKind::Information);
            EXPECT_EQ(i.prompts.boxes[0].title, "Medikant Arhiv");
            EXPECT_EQ(i.prompts.boxes[0].text,
                      "Datoteka Medikant.ini ni bila popolna!\r\nDopolnjena je s podatki iz registrov!");
        } else {
            EXPECT_TRUE(i.prompts.boxes.isEmpty());
        }
    }
}

TEST(MedikantIni, DefaultsWhenNothingIsStored) {
    // With no file and no settings, the defaults apply to all three values.
    Installation i(false);
    EXPECT_EQ(readSqlConfig(i.fs, i.settings, i.prompts, i.programFolder),
              (SqlConfig{kDefaultSqlServer, "dbMedikant", "medikant"}));
}

TEST(MedikantIni, UnreadableFileIsReportedAndKept) {
    Installation i(false);
    const QString path = i.programFolder + "/Medikant.ini";
    writeFile(path, "BAZA=b\r\nDSN=d\r\nSERVER=s");
    // The read of Medikant.ini is made to fail with 13, which must head the error box's text. The
    // database then falls back to dbMedikant because no settings are stored, and the file is left
    // as it was.
    i.fs.failOn("readText", "Medikant.ini", 1, 13);
    EXPECT_EQ(readSqlConfig(i.fs, i.settings, i.prompts, i.programFolder).database, "dbMedikant");
    ASSERT_EQ(i.prompts.boxes.size(), 1);
    EXPECT_EQ(i.prompts.boxes[0].kind, BoxKind::Error);
    EXPECT_TRUE(i.prompts.boxes[0].text.startsWith("Datoteke Medikant.ini ni mogoče prebrati! 13 - "));
    EXPECT_EQ(readFile(path), "BAZA=b\r\nDSN=d\r\nSERVER=s");
}

// ---------------------------------------------------------------- drives offered

TEST_F(AppFixture, OnlyRemovableDrivesAreOffered) {
    // The fixture's drives are cleared so only these are seen. Of all the types, only the two
    // Removable drives may be offered, in the order they were added.
    inst.drives.drives.clear();
    inst.drives.add("/", DriveType::Fixed);
    inst.drives.add("/media/ana/USB", DriveType::Removable);
    inst.drives.add("/media/ana/CDROM", DriveType::Optical);
    inst.drives.add("/mnt/fd0", DriveType::Floppy);
    inst.drives.add("/mnt/nas", DriveType::Network);
    inst.drives.add("/run/media/ana/Ključ 2", DriveType::Removable);
    inst.drives.add("/dev/shm", DriveType::RamDisk);
    inst.drives.add(inst.root.path(), DriveType::Fixed);
    ASSERT_TRUE(load());
    // Each by the name of its volume, the whole mount point behind it and in its tool tip.
    QStringList offered, names, tips;
    for (int i = 0; i < window->ComboZIP->count(); ++i) {
        offered << window->ComboZIP->itemData(i).toString();
        names << window->ComboZIP->itemText(i);
        tips << window->ComboZIP->itemData(i, Qt::ToolTipRole).toString();
    }
    EXPECT_EQ(offered, (QStringList{"/media/ana/USB", "/run/media/ana/Ključ 2"}));
    EXPECT_EQ(names, (QStringList{"USB", "Ključ 2"}));
    EXPECT_EQ(tips, offered);
    // Nothing is chosen in the combo before activation.
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);
}

// ---------------------------------------------------------------- activation

TEST_F(AppFixture, ActivationPutsTheStoredTargetInOrder) {
    const QString usb = inst.addRemovable("USB");
    const QString disk = inst.root.path() + "/arhivi";
    QDir().mkpath(disk);
    struct Case {
        const char* name;
        QMap<QString, QString> settings;
        QString kind, location, drive, focus, box;
        bool zipShown;
    };
    // A stored ZIP drive is matched to a present drive whatever its letter case and takes that
    // drive's real path. An absent drive leaves the location and drive empty and moves focus to
    // the combo, with no box. The DISK folder's expected drive is inst.root.path(), the folder's
    // parent here. A DISK setting without a folder, and settings with nothing at all, each show
    // one plain box; with nothing stored, the kind becomes ZIP.
    const QList<Case> cases = {
        {"drive present",
         {{"Arhiv/LOKACIJA", "ZIP"}, {"Arhiv/ZIP", usb}},
         "ZIP",
         usb,
         usb,
         "Command1",
         {},
         true},
        {"drive stored in other case",
         {{"Arhiv/LOKACIJA", "ZIP"}, {"Arhiv/ZIP", usb.toUpper()}},
         "ZIP",
         usb,
         usb,
         "Command1",
         {},
         true},
        {"drive absent",
         {{"Arhiv/LOKACIJA", "ZIP"}, {"Arhiv/ZIP", "/media/ana/DRUG"}},
         "ZIP",
         "",
         "",
         "ComboZIP",
         {},
         true},
        {"folder",
         {{"Arhiv/LOKACIJA", "DISK"}, {"Arhiv/DISK", disk}},
         "DISK",
         disk,
         inst.root.path(),
         "Command1",
         {},
         false},
        {"no folder",
         {{"Arhiv/LOKACIJA", "DISK"}},
         "DISK",
         "",
         "",
         "Text1",
         "Vpišite mapo za shranjevanje arhiva!",
         false},
        {"nothing stored", {}, "ZIP", "", "", "Command1", "Izberite lokacijo arhiva!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst.settings.values = c.settings;
        // Boxes are cleared before each case so the box count checks only this load and
        // activation.
        inst.prompts.boxes.clear();
        ASSERT_TRUE(load());
        window->Form_Activate();
        EXPECT_EQ(window->targetKind(), c.kind);
        EXPECT_EQ(window->targetLocation(), c.location);
        EXPECT_EQ(window->targetDrive(), c.drive);
        // Activation must end the pending start that load left set.
        EXPECT_FALSE(window->startPending());
        ASSERT_NE(window->focusWidget(), nullptr);
        EXPECT_EQ(window->focusWidget()->objectName(), c.focus);
        EXPECT_EQ(window->Option1->isChecked(), c.zipShown);
        EXPECT_EQ(window->ComboZIP->isVisibleTo(window.get()), c.zipShown);
        EXPECT_EQ(window->Text1->isVisibleTo(window.get()), !c.zipShown);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        } else {
            ASSERT_EQ(inst.prompts.boxes.size(), 1);
            EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Plain);
            EXPECT_EQ(inst.prompts.boxes[0].title, "Medikant Arhiv");
            EXPECT_EQ(inst.prompts.boxes[0].text, c.box);
        }
        // The location shows where the kind puts it: in ComboZIP's item data for ZIP, in Text1's
        // text for DISK. Command4's caption changes with the kind as well.
        if (c.kind == "ZIP") {
            EXPECT_EQ(window->ComboZIP->currentData().toString(), c.location);
            EXPECT_EQ(window->Command4->text(), "Počisti medij");
        } else {
            EXPECT_EQ(window->Text1->text(), c.location);
            EXPECT_EQ(window->Command4->text(), "Počisti mapo");
        }
    }
}

TEST_F(AppFixture, LaterActivationsOnlyResize) {
    const QString usb = inst.addRemovable("USB");
    setSetting("Arhiv", "LOKACIJA", "ZIP");
    setSetting("Arhiv", "ZIP", usb);
    start();
    inst.prompts.boxes.clear();
    window->resize(100, 100);
    // A second activation after start() shows no box and brings the window back from 100 × 100 to
    // its designed width on the fixture's unscaled screen: 7944 / 15 = 529.6 → 530, less 7, gives
    // 523 pixels.
    window->Form_Activate();
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    EXPECT_EQ(window->width(), qRound(7944 / 15.0) - qRound(99 / 15.0));
}

}  // namespace
}  // namespace ma::test
