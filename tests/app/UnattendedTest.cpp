// "medikant-arhiv --arhiviraj": the run of "Arhiviraj" to the stored target with nobody at the computer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <functional>

#include "Doubles.h"
#include "app/SingleInstance.h"
#include "app/Unattended.h"
#include "archive/Arhiviraj.h"

namespace ma::test {
namespace {

// A temp installation with a database, an arhivRIP folder and a stored target.
struct Night {
    // Disk archives into an Arhivi folder under the temp root on the installation's fixed drive.
    // Zip archives onto a removable drive added as "USB", whose path is both the location and the
    // drive.
    enum class Target { Disk, Zip };
    explicit Night(Target target) {
        inst.writeDatabase(accessDatabase(QByteArray(200000, 'm')));
        writeFile(inst.databaseFolder + "/arhivRIP/a.rip", "rip");
        // Each branch stores LOKACIJA and, under the key it names (Arhiv/ZIP or Arhiv/DISK), the
        // location. The unattended run reads this stored target instead of a choice made in the
        // window.
        if (target == Target::Zip) {
            location = inst.addRemovable("USB");
            // With the stick's path as the drive, cases that edit drives.find(drive) change the
            // target itself, as StickNotPluggedIn, DriveNotReady and NoSpace do.
            drive = location;
            inst.settings.values["Arhiv/LOKACIJA"] = "ZIP";
            inst.settings.values["Arhiv/ZIP"] = location;
        } else {
            location = inst.root.path() + "/Arhivi";
            QDir().mkpath(location);
            // For a folder the drive is the fixed drive, so removing the folder
            // (TargetFolderMissing) leaves a drive that is still ready.
            drive = inst.fixedDrive();
            inst.settings.values["Arhiv/LOKACIJA"] = "DISK";
            inst.settings.values["Arhiv/DISK"] = location;
        }
    }

    // Runs the unattended archive; what it writes on its error output is kept.
    int run() {
        // The run writes its error output into an anonymous temporary file. readAndClose reads it
        // back once the run returns, and output grows by it on every call.
        std::FILE* errors = std::tmpfile();
        Services services = inst.services();
        // Counting top-level widgets before and after the run shows whether it made any window;
        // the parameterised test expects none.
        const int before = QApplication::topLevelWidgets().size();
        const int status = runUnattended(services, errors);
        widgetsMade = QApplication::topLevelWidgets().size() - before;
        output += readAndClose(errors);
        return status;
    }

    // Everything the run touches (logs, settings, prompts, drives and processes) lives here, so
    // cases arrange it and assertions read it through inst.
    Installation inst;
    QString location;
    QString drive;
    QString output;
    // Counts windows made by the last run only; output, by contrast, keeps what every run printed.
    int widgetsMade = 0;
};

// One ending: arrange edits the Night after its constructor and before run, and status is the exit
// status that ending must give.
struct Case {
    const char* name;
    Night::Target target;
    std::function<void(Night&)> arrange;
    int status;
};

// gtest prints a parameter through this overload, so a failing case shows its name rather than the
// bytes of the struct and its std::function.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Makes the archiver's command of this kind ("a" or "t") end with an error.
void archiverFails(Night& n, const char* kind) {
    // The hook sees each command: one whose first argument equals kind gets status 1, and every
    // other gets nullopt. QStringList::value gives an empty string for a command with no
    // arguments, so such a command never matches.
    n.inst.processes.hook = [kind](const Command& c) -> std::optional<int> {
        return c.arguments.value(0) == kind ? std::optional<int>(1) : std::nullopt;
    };
}

class UnattendedRun : public ::testing::TestWithParam<Case> {};

TEST_P(UnattendedRun, EndsWithTheStatusOfItsKindLogsAsTheButtonAndShowsNothing) {
    const Case& c = GetParam();
    Night night(c.target);
    c.arrange(night);

    const int status = night.run();

    // The captured error output is printed with a wrong status, so a failure shows what the run
    // said.
    EXPECT_EQ(status, c.status) << night.output.toStdString();
    EXPECT_EQ(night.widgetsMade, 0);
    EXPECT_TRUE(night.inst.prompts.boxes.isEmpty());
    const QStringList log = night.inst.logLines();
    // Every line of the log is on the error output too.
    for (const QString& line : log) {
        EXPECT_TRUE(night.output.contains(line)) << line.toStdString();
    }
    // Both archives land on the target only with kExitArchived. Every other ending must leave
    // ZadnjiArhiv empty, so a failed night never looks like a finished one.
    if (status == kExitArchived) {
        EXPECT_TRUE(QFile::exists(night.location + "/arhiv.rar"));
        EXPECT_TRUE(QFile::exists(night.location + "/arhivRIP.rar"));
        EXPECT_EQ(night.inst.settings.get("Arhiv", "ZadnjiArhiv"), "12.12.2026 10:30:15");
    } else {
        EXPECT_EQ(night.inst.settings.get("Arhiv", "ZadnjiArhiv"), "");
    }
}

// Each case is named by what arrange breaks. Several endings share a status: a missing database, a
// target that is the database folder, a relative folder and a missing rar all end with
// kExitRefused.
INSTANTIATE_TEST_SUITE_P(
    Endings, UnattendedRun,
    ::testing::Values(
        Case{"ToAFolder", Night::Target::Disk, [](Night&) {}, kExitArchived},
        Case{"ToAStickOverThePreviousArchive", Night::Target::Zip,
             [](Night& n) { writeFile(n.location + "/arhiv.rar", "previous"); }, kExitArchived},
        Case{"StickNotPluggedIn", Night::Target::Zip, [](Night& n) { n.inst.drives.drives.removeLast(); },
             kExitDriveNotReady},
        Case{"DriveNotReady", Night::Target::Zip,
             [](Night& n) { n.inst.drives.find(n.drive)->ready = false; }, kExitDriveNotReady},
        Case{"NoDatabase", Night::Target::Disk,
             [](Night& n) { QFile::remove(n.inst.databaseFolder + "/medikant.mdb"); }, kExitRefused},
        Case{"TargetIsTheDatabaseFolder", Night::Target::Disk,
             [](Night& n) { n.inst.settings.values["Arhiv/DISK"] = n.inst.databaseFolder + "/."; },
             kExitRefused},
        Case{"NoArchiver", Night::Target::Disk,
             [](Night& n) { QFile::remove(n.inst.programFolder + "/rar"); }, kExitRefused},
        Case{"ArchiverFails", Night::Target::Disk, [](Night& n) { archiverFails(n, "a"); }, kExitPacking},
        Case{"NoSpace", Night::Target::Zip,
             [](Night& n) { n.inst.drives.find(n.drive)->bytesAvailable = 10; }, kExitSpace},
        Case{"TestOnTheTargetFails", Night::Target::Zip, [](Night& n) { archiverFails(n, "t"); },
             kExitCopyOrTest},
        Case{"CopyRefused", Night::Target::Disk,
             [](Night& n) {
                 // Only the copy whose destination ends in "/Arhivi/arhiv.rar" fails, with code 5.
                 // A refused copy must end with the same status as a failed test on the target.
                 n.inst.fs.fault = [](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                     if (call.op == "copyFile" && call.path2.endsWith("/Arhivi/arhiv.rar")) {
                         return FsError{5, "Injected failure"};
                     }
                     return std::nullopt;
                 };
             },
             kExitCopyOrTest},
        Case{"SafetyCopyFails", Night::Target::Zip,
             [](Night& n) {
                 // One archive a stick: the previous one is copied aside before it goes.
                 n.inst.settings.values["Arhiv/Hrani"] = "1";
                 writeFile(n.location + "/arhiv.rar", "previous");
                 n.inst.fs.fault = [](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                     // The copy set aside is told apart by its destination containing
                     // "/arhiv/arhiv (". That copy fails with code 28, while every other copy gets
                     // nullopt from the hook.
                     if (call.op == "copyFile" && call.path2.contains("/arhiv/arhiv (")) {
                         return FsError{28, "No space left on device"};
                     }
                     return std::nullopt;
                 };
             },
             kExitCopyOrTest},
        Case{"TargetFolderMissing", Night::Target::Disk,
             [](Night& n) { QDir(n.location).removeRecursively(); }, kExitDriveNotReady},
        Case{"TargetFolderRelative", Night::Target::Disk,
             [](Night& n) { n.inst.settings.values["Arhiv/DISK"] = "Arhivi"; }, kExitRefused},
        Case{"RipFailsAfterAGoodDatabaseArchive", Night::Target::Disk,
             [](Night& n) {
                 n.inst.processes.hook = [](const Command& c) -> std::optional<int> {
                     // Only a command whose second argument is "arhivRIP" gets 2. The database
                     // archive therefore packs first, and the failure comes on the RIP archive,
                     // still reported as kExitPacking.
                     return c.arguments.value(1) == "arhivRIP" ? std::optional<int>(2) : std::nullopt;
                 };
             },
             kExitPacking},
        Case{"NoStoredTarget", Night::Target::Disk,
             [](Night& n) { n.inst.settings.values.remove("Arhiv/LOKACIJA"); }, kExitNoTarget}),
    [](const auto& info) { return std::string(info.param.name); });

// The same night runs twice, unattended and through Command1_Click with a RecordingPort set to the
// same kind, location and drive. Once the temp roots are masked, both runs must write the same
// log.
TEST(Unattended, LogsWhatTheButtonLogs) {
    Night night(Night::Target::Disk);
    ASSERT_EQ(night.run(), kExitArchived);
    QStringList unattended = night.inst.logLines();
    // The unattended log starts with a "Vklop Baza=" line naming the database folder, which the
    // button run does not write; takeFirst checks that line and drops it.
    ASSERT_EQ(unattended.takeFirst(), "Vklop Baza=" + night.inst.databaseFolder);

    Night button(Night::Target::Disk);
    const Globals g = button.inst.globals();
    RecordingPort port(button.inst.fs, g);
    port.kind = "DISK";
    port.location = button.location;
    port.drive = button.drive;
    Services services = button.inst.services();
    ASSERT_EQ(Command1_Click(services, g, port), RunResult::Succeeded);

    // Each installation has its own temp root, so the root is replaced by "<root>" before
    // comparing. lines is taken by value, so replaceInStrings edits a copy.
    const auto withoutFolders = [](QStringList lines, const Night& n) {
        return lines.replaceInStrings(n.inst.root.path(), "<root>");
    };
    EXPECT_EQ(withoutFolders(unattended, night), withoutFolders(button.inst.logLines(), button));
}

TEST(Unattended, AnotherRunningUtilityStopsIt) {
    Night night(Night::Target::Disk);
    QDir().mkpath(night.inst.programFolder + "/arhiv");
    InstanceLock window;
    // Holding the lock that instanceLockFile names for this program folder makes the run find
    // another instance, so it must stop before touching the target.
    ASSERT_TRUE(window.acquire(instanceLockFile(night.inst.programFolder)));

    EXPECT_EQ(night.run(), kExitAnotherInstance);
    EXPECT_TRUE(night.output.contains("Program Medikant Arhiv je že zagnan!"));
    EXPECT_FALSE(QFile::exists(night.location + "/arhiv.rar"));
}

TEST(Unattended, HelpListsEveryExitStatus) {
    const QString help = commandLineHelp();
    // arg(status, 4) right-aligns in four places, so 2 must appear as "\n   2  " and 64 as "\n  64
    // ". Each status sits at the start of a line, followed by two blanks.
    for (const int status : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 64}) {
        EXPECT_TRUE(help.contains(QStringLiteral("\n%1  ").arg(status, 4))) << status;
    }
}

}  // namespace
}  // namespace ma::test
