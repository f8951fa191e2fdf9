// The restore run ("Obnovi") against a temp installation, the real archiver and the recorder of the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <functional>

#include "RestoreWorld.h"
#include "archive/Arhiviraj.h"
#include "restore/Obnovi.h"

namespace ma::test {
namespace {

// Prefix of each expected Text2 value: the window text is compared with a leading line break, as
// in kCrLf + report(w).
const QString kCrLf = QStringLiteral("\r\n");
// Shown for a database of kind "S"; those cases expect this one error box, no log lines and an
// unchanged window.
const QString kSqlText = QStringLiteral(
    "Obnavljanje podatkov za uporabnike SQL baze ni možno! Pokličite Vomo, tel: 01 555 72 18.");
// Asked when the live database has a lock file beside it. No ends the run (C1); Yes lets it go on
// and puts "Baza podatkov je odprta!" into the log right after the start line.
const QString kOpenQuestion = QStringLiteral(
    "Baza podatkov je odprta! Če želite nadaljevati, morate zapustiti Medikant na vseh delovnih postajah! "
    "Ali nadaljujem?");
// Shown once for each rejected entry of gesloScript, so two wrong codes give two such boxes before
// the report.
const QString kWrongCode = QStringLiteral("Napačno geslo! Ponovno vpišite geslo!");
// Logged after the start line when the user answers No to the confirmation or the password dialog
// returns "EXIT"; Text2 then goes back to navodilaText.
const QString kCancelled = QStringLiteral("Uporabnik preklical obnavljanje!");
// The last log line of every successful run in kSuccesses.
const QString kSuccessLog = QStringLiteral("Obnavljanje uspešno zaključeno!");
// The E2 ending uses one message in three forms: this one in the box, kE2Log without the
// instruction in the log, and kE2Text2 with added advice to restart in Text2. inUse combines them.
const QString kE2Box = QStringLiteral(
    "Napaka pri brisanju stare baze! Baza je v uporabi! Zapustite Medikant na vseh delovnih postajah!");
const QString kE2Log = QStringLiteral("Napaka pri brisanju stare baze! Baza je v uporabi!");
const QString kE2Text2 = QStringLiteral(
    "Napaka pri brisanju stare baze! Baza je v uporabi! Zapustite Medikant na vseh delovnih postajah! Če to "
    "ne "
    "pomaga, znova zaženite računalnik in poskusite znova!");
// The E3 and F7 endings show this one text in the box, the log and Text2 alike, as moveFailed
// builds it.
const QString kMoveFailed = QStringLiteral("Napaka pri kopiranju baze na matični direktorij!");

// Boxes are recorded as "kind | title | text". This builds an error box with the restore's title:
// error("X") gives "Error | Obnavljanje | X".
QString error(const QString& text) {
    return "Error | Obnavljanje | " + text;
}
// Question boxes carry their own title: the confirmation uses "Arhiviranje", the open-database
// question "Obnavljanje".
QString question(const QString& title, const QString& text) {
    return "Question | " + title + " | " + text;
}
// The confirmation names the archive's date as w.archiveDate gives it. It comes after one read of
// the archive's modification time, so the case that fails the second lastModified call still shows
// this box before its error.
QString confirmation(const RestoreWorld& w) {
    return question("Arhiviranje", "Ali res želite obnoviti podatke iz arhiva z dne " + w.archiveDate);
}
// The same text is the information box of a successful run and the last value of Text2.
QString report(const RestoreWorld& w) {
    return "Obnavljanje baze iz arhiva " + w.archiveDate + " uspešno zaključeno";
}
// The start line names port.kind and port.location. Cases that change the location in arrange
// change this line too.
QString startLog(const RestoreWorld& w) {
    return "Obnavljanje podatkov iz arhiva 12.12.2026 10:30:15 iz " + w.port.kind + " " + w.port.location;
}

// Fails every call of the given operations whose first or second path ends with the suffix.
// Fails the operations on a file of this name in the run's staging folder.
FaultyFileSystem::Fault failingStaged(QStringList ops, QString name) {
    // Only call.path is tested, never path2. An operation fails when its source lies under a path
    // containing "/arhiv/obnova-" and ends with exactly "/" + name. For example,
    // failingStaged({"rename"}, "medikant.mdb") fails the move out of staging but not a rename of
    // medikant.mdb outside such a folder.
    return [ops, name](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        if (ops.contains(call.op) && call.path.contains("/arhiv/obnova-") && call.path.endsWith('/' + name)) {
            // The number and text of an injected error reach the user as "5 - Injected failure",
            // the form the trapped() cases expect.
            return FsError{5, QStringLiteral("Injected failure")};
        }
        return std::nullopt;
    };
}

// ---------------------------------------------------------------- the round trip

TEST(RestoreRun, RoundTripBringsTheArchivedDatabaseBackByteIdentical) {
    RestoreWorld w;
    // The archive that RestoreWorld prepared is removed, so the only archive on the target is the
    // one the archive run writes from the live database; that is why w.original is the expected
    // result.
    QFile::remove(w.archivePath());
    // "Arhiviraj" packs the live database into arhiv.rar on the drive.
    Services services = w.inst.services();
    // The archive run gets the same services, globals and window, so its boxes and log lines land
    // in the same recorders.
    Command1_Click(services, w.g, w.port);
    ASSERT_TRUE(QFile::exists(w.archivePath())) << w.boxes().join('\n').toStdString();
    // The archive's time is set to w.archiveTime so the confirmation and report texts built from
    // w.archiveDate match the archive just written.
    QFile archive(w.archivePath());
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    ASSERT_TRUE(archive.setFileTime(w.archiveTime, QFileDevice::FileModificationTime));
    archive.close();
    // The recorders are emptied so the checks below see only the restore. The installation's log
    // file is not emptied, which is why logLines() is compared from its third line.
    w.inst.prompts.boxes.clear();
    w.port.log.clear();
    w.port.text2History.clear();
    w.port.focus.clear();
    w.port.uraHistory.clear();
    w.port.statusPasses = 0;
    w.inst.processes.commands.clear();
    w.inst.fs.clearCalls();

    // A database with other bytes and another size replaces the live one. The restore must then
    // bring back the archived bytes, and these bytes must end under medikant.old.
    const QByteArray changed = RestoreWorld::databaseBytes("CHANGED", 81234);
    w.inst.writeDatabase(changed);
    // Kept to prove that the restore neither moves the process's current directory nor calls
    // setCurrentDirectory on the fake file system.
    const QString cwd = QDir::currentPath();
    // Snapshot of the target: a restore only reads the archive there and must leave the target as
    // it was.
    const auto target = w.targetState();

    w.run();

    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.original);
    EXPECT_EQ(readFile(w.db("medikant.old")), changed);
    EXPECT_EQ(w.databaseContents().keys(), QStringList({"medikant.mdb", "medikant.old"}));
    // The staging folder is gone with the staged archive and the extracted files; no program was copied.
    EXPECT_TRUE(w.workContents().isEmpty());
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
    EXPECT_EQ(w.targetState(), target);

    // Only the confirmation and the report are boxes; the password dialog is counted separately in
    // gesloShown.
    EXPECT_EQ(w.boxes(), QStringList({confirmation(w), "Information | Obnavljanje | " + report(w)}));
    EXPECT_EQ(w.port.log, QStringList({startLog(w), kSuccessLog}));
    EXPECT_EQ(w.inst.logLines().mid(2), w.port.log);  // after the two lines of the archive run
    EXPECT_EQ(w.port.text2History, QStringList({kCrLf + "Obnavljanje baze podatkov", kCrLf + report(w)}));
    EXPECT_EQ(w.port.focus, QStringList({"Command2"}));
    // The timer is switched off for the run and back on at its end, in that order.
    EXPECT_EQ(w.port.uraHistory, QList<bool>({false, true}));
    EXPECT_FALSE(w.port.busyNow);
    EXPECT_EQ(w.port.statusPasses, 1);
    EXPECT_EQ(w.port.gesloShown, 1);

    // The archiver of the program folder first read the archive on the target whole, then extracted it in a
    // staging folder of its own; the process never moved.
    ASSERT_EQ(w.inst.processes.commands.size(), 2);
    // The first command tests the archive where it lies on the target ("t") before anything is
    // copied.
    EXPECT_EQ(slashes(w.inst.processes.commands.front().arguments),
              QStringList({"t", "-y", w.archivePath()}));
    // The second command extracts ("e") from the copy in the staging folder and names only
    // medikant.mdb and medikant.ldb, so other files in the archive are not extracted. It runs the
    // archiver of the program folder with no extra environment.
    const Command& command = w.inst.processes.commands.back();
    EXPECT_EQ(slashes(command.program), archiverIn(w.inst.programFolder));
    EXPECT_TRUE(slashes(command.workingDirectory).startsWith(w.work("obnova-")))
        << command.workingDirectory.toStdString();
    EXPECT_EQ(slashes(command.arguments),
              QStringList({"e", "-y", slashes(command.workingDirectory) + "/arhiv.rar", "medikant.mdb",
                           "medikant.ldb"}));
    EXPECT_TRUE(command.environment.isEmpty());
    EXPECT_EQ(QDir::currentPath(), cwd);
    // The fake current directory stays the program folder, and the loop below proves that no call
    // tried to change it.
    EXPECT_EQ(w.inst.fs.fakeCurrentDirectory, w.inst.programFolder);
    for (const auto& call : w.inst.fs.calls()) {
        EXPECT_NE(call.op, "setCurrentDirectory");
    }
}

// ---------------------------------------------------------------- endings that leave everything as it was

struct Expected {
    // Each field is compared with one recorder of the window after the run.
    QStringList boxes;
    QStringList log;
    QString text2;
    QStringList focus;
    // The default is off-then-on, for runs that reach the timer switch; unchangedWindow passes an
    // empty list because those endings never touch the timer.
    QList<bool> uraHistory = {false, true};
};

// arrange prepares the world before the run. expected is built after the run from that world, so
// its texts can use the world's archive date, drive, target and location.
struct UntouchedCase {
    const char* name;
    std::function<void(RestoreWorld&)> arrange;
    std::function<Expected(const RestoreWorld&)> expected;
    // The case makes a link to a folder (left out where such links do not lead to their folder).
    bool folderLink = false;
};

// No log, focus or timer change, and Text2 is expected to still read "\r\nprej".
Expected unchangedWindow(QStringList boxes) {
    return Expected{boxes, {}, QStringLiteral("\r\nprej"), {}, {}};
}

// The box and Text2 share the head but differ in their tails. Focus goes to "ComboZIP" in the
// external-drive case and "Text1" in the hard-disk case below.
Expected notReady(const RestoreWorld& w, const QString& boxTail, const QString& text2Tail,
                  const QString& focus) {
    const QString head = "Pogon " + w.port.drive + " ni pripravljen!";
    return {{error(head + boxTail)}, {startLog(w), head}, kCrLf + head + text2Tail, {focus}};
}

// The log adds "Obnavljanje ni mogoče!", Text2 adds a blank line and advice to choose another
// location, and the focus is left alone.
Expected refusedFolder(const RestoreWorld& w, const QString& text) {
    return {{error(text)},
            {startLog(w), text + " Obnavljanje ni mogoče!"},
            kCrLf + text + kCrLf + kCrLf + "Izberite drugo lokacijo!",
            {}};
}

// logged says whether the start line was written before the trap. When the target drive cannot be
// found, the trap comes first and the log holds only the trap text.
Expected trapped(const RestoreWorld& w, const QString& detail, bool logged) {
    const QString text = "Napaka pri obnavljanju podatkov: " + detail;
    QStringList log = logged ? QStringList{startLog(w), text} : QStringList{text};
    return {{error(text)}, log, kCrLf + text, {}};
}

// Each case ends before the database folder, the working folder or the target is changed and
// before any process runs; the test below checks all of these.
const QList<UntouchedCase> kUntouched = {
    {"SQL Server database: only the message", [](RestoreWorld& w) { w.g.baza = "S"; },
     [](const RestoreWorld&) { return unchangedWindow({error(kSqlText)}); }},
    {"SQL Server database while another operation runs: the message all the same",
     [](RestoreWorld& w) {
         // The SQL check comes before the timer check: with the timer also off, the SQL message is
         // still shown.
         w.g.baza = "S";
         w.port.ura = false;
     },
     [](const RestoreWorld&) { return unchangedWindow({error(kSqlText)}); }},
    {"a click while the timer is off does nothing", [](RestoreWorld& w) { w.port.ura = false; },
     [](const RestoreWorld&) { return unchangedWindow({}); }},
    {"database open, the user answers No (C1)",
     [](RestoreWorld& w) {
         // The second argument leaves a lock file beside the database (it shows later as
         // medikant.ldb holding "lock"), and the run takes the database as open.
         w.inst.writeDatabase(w.original, true);
         // Queued answers are used by question boxes in order; the only one here answers No to the
         // open-database question.
         w.inst.prompts.answer({Answer::No});
     },
     [](const RestoreWorld& w) {
         return Expected{{question("Obnavljanje", kOpenQuestion)},
                         {startLog(w), "Baza podatkov je odprta!"},
                         kCrLf +
                             "Baza podatkov je odprta! Zapustite program Medikant na vseh delovnih postajah "
                             "in pritisnite gumb OBNAVLJANJE!",
                         {}};
     }},
    {"confirmation answered No (C2)", [](RestoreWorld& w) { w.inst.prompts.answer({Answer::No}); },
     [](const RestoreWorld& w) {
         // After a cancel, Text2 goes back to the window's navodila text.
         return Expected{{confirmation(w)}, {startLog(w), kCancelled}, w.port.navodilaText, {}};
     }},
    {"the password dialog abandoned (C3)", [](RestoreWorld& w) { w.port.gesloScript = {"EXIT"}; },
     [](const RestoreWorld& w) {
         return Expected{{confirmation(w)}, {startLog(w), kCancelled}, w.port.navodilaText, {}};
     }},
    {"external drive not ready (F1)", [](RestoreWorld& w) { w.inst.drives.find(w.target)->ready = false; },
     [](const RestoreWorld& w) {
         return notReady(
             w, " Preverite oznako pogona in vstavite zunanji medij",
             " Preverite oznako zunanjega pogona, vstavite zunanji medij in pritisnite gumb ARHIVIRAJ",
             "ComboZIP");
     }},
    {"hard-disk drive not ready (F1)",
     [](RestoreWorld& w) {
         // The hard-disk target lies on the fixed drive, so marking that drive not ready stops the
         // run at the readiness check.
         w.diskTarget(w.inst.root.path() + "/Arhivi");
         w.inst.drives.find(w.inst.fixedDrive())->ready = false;
     },
     [](const RestoreWorld& w) {
         return notReady(w, " Preverite oznako pogona!",
                         " Preverite oznako pogona in pritisnite gumb ARHIVIRAJ", "Text1");
     }},
    {"the database folder in other letter case (F2)",
     [](RestoreWorld& w) {
         w.diskTarget(w.inst.databaseFolder);
         w.makeArchive();
         // The location names the database folder in capitals; refusing it shows the folder
         // comparison ignores letter case.
         w.port.location = w.inst.databaseFolder.toUpper();
     },
     [](const RestoreWorld& w) {
         return refusedFolder(w, "Obnavljanje iz mape, kjer se nahaja baza podatkov ni dovoljeno!");
     }},
    {"the working folder (F3)",
     [](RestoreWorld& w) {
         // The working folder is refused as an archive source as well, even though it holds an
         // archive.
         w.diskTarget(w.workFolder());
         w.makeArchive();
     },
     [](const RestoreWorld& w) {
         return refusedFolder(w, "Obnavljanje iz delovne mape programa Arhiv ni dovoljeno!");
     }},
    {"no archive on the external drive (F4)", [](RestoreWorld& w) { QFile::remove(w.archivePath()); },
     [](const RestoreWorld& w) {
         // On an external drive the box and Text2 speak of the medium, while the log names the
         // target.
         return Expected{{error("Ne najdem arhiva! Vstavite drug zunanji medij!")},
                         {startLog(w), "Na ZIP-u " + w.target + " ni arhiva!"},
                         kCrLf +
                             "Na zunanjem mediju ni arhiva! Vstavite drug zunanji medij in pritisnite gumb "
                             "OBNAVLJANJE",
                         {}};
     }},
    {"no archive in the hard-disk folder (F4)",
     [](RestoreWorld& w) { w.diskTarget(w.inst.root.path() + "/Prazna"); },
     [](const RestoreWorld& w) {
         // For a hard-disk folder, the text names the folder and focus moves to Text1 so another
         // folder can be typed.
         return Expected{{error("Ne najdem arhiva! Izberite drugo mapo!")},
                         {startLog(w), "Na DISK-u " + w.target + " ni arhiva!"},
                         kCrLf + "V mapi " + w.target +
                             " ni arhiva! Izberite drugo mapo in pritisnite gumb "
                             "OBNAVLJANJE",
                         {"Text1"}};
     }},
    {"the database folder with a trailing separator (F2)",
     [](RestoreWorld& w) {
         w.diskTarget(w.inst.databaseFolder);
         // A trailing separator must not hide that the location is the database folder.
         w.port.location = w.inst.databaseFolder + "/";
     },
     [](const RestoreWorld& w) {
         return refusedFolder(w, "Obnavljanje iz mape, kjer se nahaja baza podatkov ni dovoljeno!");
     }},
    {"the database folder through a link (F2)",
     [](RestoreWorld& w) {
         w.diskTarget(w.inst.databaseFolder);
         w.port.location = w.inst.root.path() + "/povezava";
         // A link to the database folder is refused too, so the check compares the folders the
         // paths lead to. The case is skipped where such links do not lead to their folder.
         makeLink(w.inst.databaseFolder, w.port.location);
     },
     [](const RestoreWorld& w) {
         return refusedFolder(w, "Obnavljanje iz mape, kjer se nahaja baza podatkov ni dovoljeno!");
     },
     true},
    {"a target drive that names no drive (E1)", [](RestoreWorld& w) { w.port.drive = "/ni/takega/pogona"; },
     [](const RestoreWorld& w) {
         // A drive name that names nothing gives ENODEV, shown as its number, " - " and strerror's
         // text, with no start line logged.
         return trapped(w, QString::number(ENODEV) + " - " + QString::fromLocal8Bit(std::strerror(ENODEV)),
                        false);
     }},
    {"the external drive is gone from the system (E1)",
     [](RestoreWorld& w) {
         // Taking the target out of the fake drive list ends the same way as a name that names no
         // drive.
         w.inst.drives.drives.removeIf([&](const FakeDrives::Drive& d) { return d.name == w.target; });
     },
     [](const RestoreWorld& w) {
         return trapped(w, QString::number(ENODEV) + " - " + QString::fromLocal8Bit(std::strerror(ENODEV)),
                        false);
     }},
    {"the archive's date cannot be read (E1)",
     [](RestoreWorld& w) { w.inst.fs.failOn("lastModified", "arhiv.rar"); },
     [](const RestoreWorld& w) { return trapped(w, "5 - Injected failure", true); }},
    {"the archive's date cannot be read the second time (E1)",
     [](RestoreWorld& w) { w.inst.fs.failOn("lastModified", "arhiv.rar", 2); },
     [](const RestoreWorld& w) {
         // Failing only the second lastModified lets the confirmation be shown first, so it leads
         // the boxes.
         Expected e = trapped(w, "5 - Injected failure", true);
         e.boxes.prepend(confirmation(w));
         return e;
     }},
    {"the first log line cannot be written (E1)", [](RestoreWorld& w) { w.inst.fs.failOn("appendText"); },
     [](const RestoreWorld& w) {
         // The recorder notes each line before the file refuses it.
         return trapped(w, "5 - Injected failure", true);
     }},
};

// Each case gets a fresh world; SCOPED_TRACE makes a failed check name its case.
TEST(RestoreRun, EndingsThatLeaveDatabaseWorkingFolderAndTargetAsTheyWere) {
    for (const UntouchedCase& c : kUntouched) {
        // Cases that need a folder link are skipped where such links do not lead to their folder.
        if (c.folderLink && !folderLinksLeadToTheirFolder()) {
            continue;
        }
        SCOPED_TRACE(c.name);
        RestoreWorld w;
        c.arrange(w);
        // Snapshots taken after arrange, so only the run's own changes can break the equality
        // checks below.
        const Contents database = w.databaseContents();
        const Contents work = w.workContents();
        const auto target = w.targetState();
        const bool uraBefore = w.port.ura;

        w.run();

        const Expected e = c.expected(w);
        EXPECT_EQ(w.boxes(), e.boxes);
        EXPECT_EQ(w.port.log, e.log);
        EXPECT_EQ(w.port.text2Value, e.text2);
        EXPECT_EQ(w.port.focus, e.focus);
        EXPECT_EQ(w.port.uraHistory, e.uraHistory);
        // The timer ends as it began, whether the run switched it off and on or never touched it.
        EXPECT_EQ(w.port.ura, uraBefore);
        EXPECT_FALSE(w.port.busyNow);
        EXPECT_EQ(w.databaseContents(), database);
        EXPECT_EQ(w.workContents(), work);
        EXPECT_EQ(w.targetState(), target);
        // None of these endings runs the archiver, not even the test command.
        EXPECT_TRUE(w.inst.processes.commands.isEmpty());
    }
}

// ---------------------------------------------------------------- restores that succeed

struct SuccessCase {
    const char* name;
    std::function<void(RestoreWorld&)> arrange;
    // What the database folder and the working folder hold afterwards, besides the checks of every case.
    std::function<void(const RestoreWorld&)> check;
};

const QList<SuccessCase> kSuccesses = {
    {"a wrong code twice, then a right one",
     [](RestoreWorld& w) {
         // The password dialog is shown three times; only the third entry passes.
         w.port.gesloScript = {RestoreWorld::wrongCode(), "12345", RestoreWorld::code(1011)};
     },
     [](const RestoreWorld& w) {
         EXPECT_EQ(w.boxes(), QStringList({confirmation(w), error(kWrongCode), error(kWrongCode),
                                           "Information | Obnavljanje | " + report(w)}));
         EXPECT_EQ(w.port.gesloShown, 3);
         // After each attempt, once after the code, once after the archiver.
         EXPECT_EQ(w.port.eventRounds, 5);
     }},
    {"a code among other characters",
     [](RestoreWorld& w) { w.port.gesloScript = {"ab" + RestoreWorld::code(0) + "7"}; },
     [](const RestoreWorld& w) { EXPECT_EQ(w.port.gesloShown, 1); }},
    {"the database is open and the user answers Yes",
     [](RestoreWorld& w) { w.inst.writeDatabase(w.original, true); },
     [](const RestoreWorld& w) {
         // Yes to the open-database question lets the run go on to a normal success.
         EXPECT_EQ(w.boxes().first(), question("Obnavljanje", kOpenQuestion));
         EXPECT_EQ(w.port.log, QStringList({startLog(w), "Baza podatkov je odprta!", kSuccessLog}));
         // The old lock file ends as medikant.lld beside medikant.old: the lock is renamed along
         // with the database.
         EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.archived},
                                                   {"medikant.old", w.original},
                                                   {"medikant.lld", "lock"}}));
     }},
    {"an archive with a lock file",
     [](RestoreWorld& w) {
         w.inst.writeDatabase(w.original, true);
         // The archived lock returns as medikant.ldb, while the lock that stood before goes to
         // medikant.lld.
         w.makeArchive({{"medikant.mdb", w.archived}, {"medikant.ldb", w.archivedLock}});
     },
     [](const RestoreWorld& w) {
         EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.archived},
                                                   {"medikant.ldb", w.archivedLock},
                                                   {"medikant.old", w.original},
                                                   {"medikant.lld", "lock"}}));
     }},
    {"earlier safety copies give way to the database just replaced",
     [](RestoreWorld& w) {
         // Safety copies from an earlier restore, which must be deleted to make room for the
         // database being replaced.
         writeFile(w.db("medikant.old"), "earlier old");
         writeFile(w.db("medikant.lld"), "earlier lld");
     },
     [](const RestoreWorld& w) {
         EXPECT_EQ(w.databaseContents(),
                   Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}}));
         const auto calls = w.inst.fs.mutatingCalls();
         // The earlier copies go before anything else is touched.
         int firstRename = -1, lastRemoval = -1;
         for (int i = 0; i < calls.size(); ++i) {
             if (calls[i].op == "rename" && firstRename < 0) {
                 firstRename = i;
             }
             // Only removals in the database folder count. Removals elsewhere, such as cleaning
             // the staging folder, come after the renames and would break the order check.
             if (calls[i].op == "removeFile" && calls[i].path.startsWith(w.inst.databaseFolder)) {
                 lastRemoval = i;
             }
         }
         // With both earlier copies present, lastRemoval is at least 0, and each removal must come
         // before the first rename.
         EXPECT_LT(lastRemoval, firstRename);
     }},
    {"an archiver left in the working folder by an earlier version is never run",
     [](RestoreWorld& w) {
         // If this script were run it would leave a file named "ran" beside itself; the check
         // tests that file.
         writeFile(w.work("rar"), "#!/bin/sh\necho ran > \"$(dirname \"$0\")/ran\"\n");
         QFile::setPermissions(w.work("rar"), QFile::permissions(w.work("rar")) | QFile::ExeOwner);
         // Calls are cleared so that only the restore's calls are checked for a copy of "rar".
         w.inst.fs.clearCalls();
     },
     [](const RestoreWorld& w) {
         EXPECT_FALSE(QFile::exists(w.work("ran")));
         EXPECT_EQ(slashes(w.inst.processes.commands.front().program), archiverIn(w.inst.programFolder));
         for (const auto& call : w.inst.fs.mutatingCalls()) {
             EXPECT_FALSE(call.op == "copyFile" && call.path2.endsWith("/rar")) << call.path2.toStdString();
         }
     }},
    {"files left in the working folder by an earlier run are not restored",
     [](RestoreWorld& w) {
         // Stale files in the working folder must not become the restored database, since
         // extraction goes to a staging folder of its own.
         writeFile(w.work("medikant.mdb"), "stale database");
         writeFile(w.work("medikant.ldb"), "stale lock");
     },
     [](const RestoreWorld& w) {
         EXPECT_EQ(w.databaseContents(),
                   Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}}));
     }},
    {"a hard-disk folder inside the database folder",
     [](RestoreWorld& w) {
         // A folder inside the database folder is allowed; only the database folder itself is
         // refused.
         w.diskTarget(w.inst.databaseFolder + "/kopije");
         w.makeArchive();
     },
     [](const RestoreWorld& w) { EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived); }},
    {"a folder name with blanks, quotes and a semicolon",
     [](RestoreWorld& w) {
         // Blanks, quotes and a semicolon would split or end a command line built by joining
         // strings; the restore still succeeds.
         w.diskTarget(w.inst.root.path() + allowedName("/Arhiv \"stari\"; rm -rf x"));
         w.makeArchive();
     },
     [](const RestoreWorld& w) { EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived); }},
    {"no live database at all", [](RestoreWorld& w) { QFile::remove(w.db("medikant.mdb")); },
     [](const RestoreWorld& w) {
         // Without a live database there is nothing to keep, so no medikant.old appears.
         EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.archived}}));
     }},
    {"the working folder and the database on different file systems: the move copies",
     [](RestoreWorld& w) { w.inst.fs.fault = failingStaged({"rename"}, "medikant.mdb"); },
     [](const RestoreWorld& w) {
         // A failing rename out of staging still ends in success, so the move falls back to
         // copying the file.
         EXPECT_EQ(w.databaseContents(),
                   Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}}));
     }},
};

TEST(RestoreRun, SuccessfulRestoresReportTheArchivesDateAndCleanTheWorkingFolder) {
    for (const SuccessCase& c : kSuccesses) {
        SCOPED_TRACE(c.name);
        RestoreWorld w;
        c.arrange(w);
        const auto target = w.targetState();

        w.run();

        EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
        EXPECT_EQ(w.boxes().last(), "Information | Obnavljanje | " + report(w));
        EXPECT_EQ(w.port.log.last(), kSuccessLog);
        EXPECT_EQ(w.port.text2Value, kCrLf + report(w));
        EXPECT_EQ(w.port.focus, QStringList({"Command2"}));
        EXPECT_EQ(w.port.uraHistory, QList<bool>({false, true}));
        EXPECT_FALSE(w.port.busyNow);
        // One status pass on success; the failure test expects none.
        EXPECT_EQ(w.port.statusPasses, 1);
        EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
        // The staged copy of the archive does not stay behind in the working folder.
        EXPECT_FALSE(w.workContents().contains("arhiv.rar"));
        EXPECT_EQ(w.targetState(), target);
        c.check(w);
    }
}

// ---------------------------------------------------------------- failures after the safety renames

struct FailureCase {
    // database gives the expected contents of the database folder; work lists the names left in
    // the working folder.
    const char* name;
    std::function<void(RestoreWorld&)> arrange;
    std::function<Expected(const RestoreWorld&)> expected;
    std::function<Contents(const RestoreWorld&)> database;
    QStringList work;  // names in the working folder afterwards (without the log)
};

// Picks the advice for an external medium when the target is of kind "ZIP", and the advice for a
// folder otherwise.
QString zipOrDisk(const RestoreWorld& w, const QString& zip, const QString& disk) {
    return w.port.kind == "ZIP" ? zip : disk;
}

Expected copyFailed(const RestoreWorld& w) {
    return {{confirmation(w), error("Napaka pri kopiranju arhiva! Obnovitev podatkov ni mogoča!")},
            {startLog(w), "Napaka pri kopiranju arhiva!"},
            kCrLf + "Napaka pri kopiranju arhiva! Obnovitev podatkov iz tega arhiva ni mogoča! " +
                zipOrDisk(w, "Vstavite zunanji medij z drugim arhivom in pritisnite gumb OBNAVLJANJE",
                          "Izberite mapo z drugim arhivom in pritisnite gumb OBNAVLJANJE"),
            {}};
}

Expected openFailed(const RestoreWorld& w) {
    return {{confirmation(w), error("Napaka pri odpiranju arhiva! Obnovitev podatkov ni mogoča!")},
            {startLog(w), "Napaka pri odpiranju arhiva!"},
            kCrLf + "Napaka pri odpiranju arhiva! Obnovitev podatkov iz tega arhiva ni mogoča! " +
                zipOrDisk(w, "Vstavite zunanji medij z drugim arhivom in pritisnite gumb OBNAVLJANJE",
                          "Izberite mapo z drugim arhivom in pritisnite gumb OBNAVLJANJE"),
            {}};
}

Expected inUse(const RestoreWorld& w) {
    return {{confirmation(w), error(kE2Box)}, {startLog(w), kE2Log}, kCrLf + kE2Text2, {}};
}

Expected moveFailed(const RestoreWorld& w) {
    return {{confirmation(w), error(kMoveFailed)}, {startLog(w), kMoveFailed}, kCrLf + kMoveFailed, {}};
}

// The same ending after the open-database question was answered Yes.
std::function<Expected(const RestoreWorld&)> afterOpenQuestion(Expected (*ending)(const RestoreWorld&)) {
    // The question box leads the boxes, and its log line goes at index 1, right after the start
    // line.
    return [ending](const RestoreWorld& w) {
        Expected e = ending(w);
        e.boxes.prepend(question("Obnavljanje", kOpenQuestion));
        e.log.insert(1, "Baza podatkov je odprta!");
        return e;
    };
}

Contents originalBack(const RestoreWorld& w) {
    return {{"medikant.mdb", w.original}};
}

// An open database with safety copies from an earlier restore, to show which of them each failure
// keeps.
void withLockAndEarlierCopies(RestoreWorld& w) {
    w.inst.writeDatabase(w.original, true);
    writeFile(w.db("medikant.old"), "earlier old");
    writeFile(w.db("medikant.lld"), "earlier lld");
}

// Runs the action at the second look at medikant.mdb in the database folder: the one after the move.
void atTheLookAfterTheMove(RestoreWorld& w, std::function<std::optional<FsError>(const QString&)> action) {
    // The counter lives in a shared_ptr so every copy of the fault lambda counts the same calls.
    auto seen = std::make_shared<int>(0);
    const QString placed = w.db("medikant.mdb");
    w.inst.fs.fault = [seen, placed, action](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        // Only the second fileExists on exactly this path runs the action; the first look and any
        // from the third on pass through.
        if (call.op == "fileExists" && call.path == placed && ++*seen == 2) {
            return action(placed);
        }
        return std::nullopt;
    };
}

const QList<FailureCase> kFailures = {
    {"the archive cannot be copied from the drive (F5)",
     [](RestoreWorld& w) { w.inst.fs.failOn("copyFile", "/USB/arhiv.rar"); },
     copyFailed,
     originalBack,
     {}},
    {"the archive cannot be copied from the folder, database open (F5)",
     [](RestoreWorld& w) {
         w.diskTarget(w.inst.root.path() + "/Arhivi");
         w.makeArchive();
         withLockAndEarlierCopies(w);
         w.inst.fs.failOn("copyFile", "/Arhivi/arhiv.rar");
     },
     afterOpenQuestion(copyFailed),
     [](const RestoreWorld& w) {
         // The earlier medikant.old and medikant.lld are gone although the archive was never
         // copied: they are deleted before the copy, and the database and its lock are back under
         // their own names.
         return Contents({{"medikant.mdb", w.original}, {"medikant.ldb", "lock"}});
     },
     {}},
    {"the staging folder cannot be made (F5)",
     [](RestoreWorld& w) { w.inst.fs.failOn("createPrivateFolder"); },
     copyFailed,
     originalBack,
     {}},
    {"an archive without medikant.mdb (F6)",
     [](RestoreWorld& w) {
         w.makeArchive({{"drugo.txt", "ni baza"}});
     },
     openFailed,
     originalBack,
     {}},
    {"a truncated archive (F6)",
     [](RestoreWorld& w) {
         QFile archive(w.archivePath());
         archive.open(QIODevice::ReadWrite);
         // Halving the file changes its time, so the time is set back and the date texts still
         // match.
         archive.resize(archive.size() / 2);
         archive.close();
         QFile touch(w.archivePath());
         touch.open(QIODevice::ReadWrite);
         touch.setFileTime(w.archiveTime, QFileDevice::FileModificationTime);
     },
     openFailed,
     originalBack,
     {}},
    {"an archive without medikant.mdb while an earlier run left one in the working folder (F6)",
     [](RestoreWorld& w) {
         w.diskTarget(w.inst.root.path() + "/Arhivi");
         w.makeArchive({{"drugo.txt", "ni baza"}});
         // The stale file survives in the working folder, as work lists, and is not taken for a
         // restored database.
         writeFile(w.work("medikant.mdb"), "stale database");
     },
     openFailed,
     originalBack,
     {"medikant.mdb"}},
    {"the archiver is missing altogether (F6)",
     [](RestoreWorld& w) {
         QFile::remove(archiverIn(w.inst.programFolder));
         // Only the archiver of the program folder is used, so the archive cannot be opened and
         // the file named rar stays where it was.
         writeFile(w.work("rar"), "");
     },
     openFailed,
     originalBack,
     {"rar"}},
    {"an earlier medikant.old cannot be deleted (E2)",
     [](RestoreWorld& w) {
         withLockAndEarlierCopies(w);
         // The first removal fails before any rename, so the database, its lock and both earlier
         // copies all stay.
         w.inst.fs.failOn("removeFile", "/medikant.old");
     },
     afterOpenQuestion(inUse),
     [](const RestoreWorld& w) {
         return Contents({{"medikant.mdb", w.original},
                          {"medikant.ldb", "lock"},
                          {"medikant.old", "earlier old"},
                          {"medikant.lld", "earlier lld"}});
     },
     {}},
    {"an earlier medikant.lld cannot be deleted (E2)",
     [](RestoreWorld& w) {
         writeFile(w.db("medikant.old"), "earlier old");
         writeFile(w.db("medikant.lld"), "earlier lld");
         w.inst.fs.failOn("removeFile", "/medikant.lld");
     },
     inUse,
     // The stale safety lock file must not come back as a live lock file.
     [](const RestoreWorld& w) {
         // medikant.old is deleted before the removal of medikant.lld fails, so only the latter is
         // left beside the database.
         return Contents({{"medikant.mdb", w.original}, {"medikant.lld", "earlier lld"}});
     },
     {}},
    {"the database cannot be renamed (E2)",
     [](RestoreWorld& w) { w.inst.fs.failOn("rename", "/medikant.mdb"); },
     inUse,
     originalBack,
     {}},
    {"the lock file cannot be renamed: the database is put back (E2)",
     [](RestoreWorld& w) {
         w.inst.writeDatabase(w.original, true);
         w.inst.fs.failOn("rename", "/medikant.ldb");
     },
     afterOpenQuestion(inUse),
     [](const RestoreWorld& w) {
         // The database is renamed before its lock file. When the lock's rename fails, the
         // database is renamed back and the lock keeps its name.
         return Contents({{"medikant.mdb", w.original}, {"medikant.ldb", "lock"}});
     },
     {}},
    {"the restored database cannot be moved into place (E3)",
     [](RestoreWorld& w) {
         // Both rename and copy fail, so the fallback from rename to copy cannot place the
         // database either.
         w.inst.fs.fault = failingStaged({"rename", "copyFile"}, "medikant.mdb");
     },
     moveFailed,
     originalBack,
     {}},
    {"the restored lock file cannot be moved: both databases are kept (E3)",
     [](RestoreWorld& w) {
         w.inst.writeDatabase(w.original, true);
         w.makeArchive({{"medikant.mdb", w.archived}, {"medikant.ldb", w.archivedLock}});
         w.inst.fs.fault = failingStaged({"rename", "copyFile"}, "medikant.ldb");
     },
     afterOpenQuestion(moveFailed),
     [](const RestoreWorld& w) {
         // The database was placed before the lock's move failed. The archived database stays,
         // with medikant.old and medikant.lld beside it and no medikant.ldb.
         return Contents(
             {{"medikant.mdb", w.archived}, {"medikant.old", w.original}, {"medikant.lld", "lock"}});
     },
     {}},
    {"the database folder cannot be checked after the move (F7)",
     [](RestoreWorld& w) {
         // The look after the move fails: the placed database is kept rather than undone.
         atTheLookAfterTheMove(w, [](const QString&) -> std::optional<FsError> {
             return FsError{5, QStringLiteral("Injected failure")};
         });
     },
     moveFailed,
     // The restored database stands in place: it stays, and the replaced one with it.
     [](const RestoreWorld& w) {
         return Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}});
     },
     {}},
    {"the restored database is gone from the database folder after the move (F7)",
     [](RestoreWorld& w) {
         atTheLookAfterTheMove(w, [](const QString& placed) -> std::optional<FsError> {
             // The file is deleted and the look then proceeds, so it finds medikant.mdb missing
             // and the original is put back under its own name.
             QFile::remove(placed);
             return std::nullopt;
         });
     },
     moveFailed,
     originalBack,
     {}},
};

TEST(RestoreRun, FailuresAfterTheSafetyRenamesNeverLeaveTheDatabaseUnderItsSafetyName) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        RestoreWorld w;
        c.arrange(w);
        const auto target = w.targetState();

        w.run();

        const Expected e = c.expected(w);
        EXPECT_EQ(w.boxes(), e.boxes);
        EXPECT_EQ(w.port.log, e.log);
        EXPECT_EQ(w.port.text2Value, e.text2);
        EXPECT_EQ(w.port.focus, e.focus);
        EXPECT_EQ(w.port.uraHistory, e.uraHistory);
        EXPECT_FALSE(w.port.busyNow);
        // No status pass on any failure, unlike the single pass of a success.
        EXPECT_EQ(w.port.statusPasses, 0);
        EXPECT_EQ(w.databaseContents(), c.database(w));
        // Only names are compared; the run's log in the working folder is not among them.
        EXPECT_EQ(w.workContents().keys(), c.work);
        // The staging folder is removed on every failure as well as on success.
        EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
        EXPECT_EQ(w.targetState(), target);
    }
}

}  // namespace
}  // namespace ma::test
