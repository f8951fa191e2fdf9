// The RIP archive, alone and after the database archive through the "Arhiviraj" button.
#include <gtest/gtest.h>

#include <QFile>

#include "ArchiveRig.h"
#include "archive/ArchiveRip.h"
#include "archive/ArchiveRun.h"
#include "archive/Arhiviraj.h"
#include "archive/Commands.h"

namespace ma::test {
namespace {

using Target = Rig::Target;

// Byte content of an archive that was on the target before the run. The failure tests compare the
// target against it to show that this archive was put back.
const QByteArray kPrevious = "the previous RIP archive";
// Text2 as the database archive leaves it. A finished or failed RIP run appends its own line after
// a blank line, so expectations read kBefore + "\r\n\r\n" + outcome. The drive-not-ready case is
// the exception: it replaces Text2 instead.
const QString kBefore = "\r\nArhiviranje baze uspešno zaključeno";
// Box title used by most failure rows. Rows F2 and F3 expect a different title string, so they do
// not use this constant.
const QString kRipTitle = "Arhiviranje RIP";

// Writes three files into the arhivRIP subfolder of the database folder and returns
// name-to-content, which must equal the archive's members exactly. The set has a 70000-byte file,
// a name with a space and non-ASCII letters, and a name without a dot. The pack pattern ends in
// "*.*", yet the dotless file is still expected as a member.
QMap<QString, QByteArray> writeRipFolder(Rig& rig) {
    const QMap<QString, QByteArray> files{
        {"izvid 1.rip", QByteArray(70000, 'r')}, {"slika čšž.jpg", "jpeg"}, {"brez pike", "no extension"}};
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // Each file goes under databaseFile("arhivRIP"), which is the folder the RIP pack command
        // reads from.
        writeFile(joinPath(rig.databaseFile("arhivRIP"), it.key()), it.value());
    }
    return files;
}

// Builds the services from the rig's current fakes and runs a single ArchiveRip over rig.g and
// rig.port. Any setup done on the rig before this call is therefore what the run sees.
void runRip(Rig& rig) {
    Services services = rig.services();
    ArchiveRip(services, rig.g, rig.port).run();
}

// Four runs: ZIP and hard-disk targets, each with and without a previous archive. With a previous
// archive, the run must also leave behind no old-format .arj on the target and no arhivRIP.rar in
// the program folder.
TEST(ArchiveRip, PacksEveryFileOfTheRipFolderAndAddsItsOutcomeBelow) {
    for (const Target target : {Target::Zip, Target::Disk}) {
        for (const bool previous : {false, true}) {
            Rig rig(target);
            const auto files = writeRipFolder(rig);
            if (previous) {
                // Leftovers planted only when previous is set. After the run, all three paths are
                // checked: the target .rar must hold the new archive, and the other two must be
                // gone.
                writeFile(rig.targetFile("arhivRIP.rar"), kPrevious);
                writeFile(rig.targetFile("arhivRIP.arj"), "old format");
                writeFile(rig.programFile("arhivRIP.rar"), "an earlier run's");
            }
            rig.port.text2Value = kBefore;
            // With the timer flag off the run still proceeds. ArchiveRip alone neither checks nor
            // changes the timer, which is why uraHistory stays empty below.
            rig.port.ura = false;

            runRip(rig);

            EXPECT_EQ(archiveMembers(rig.targetFile("arhivRIP.rar")), files);
            EXPECT_FALSE(QFile::exists(rig.targetFile("arhivRIP.arj")));
            EXPECT_FALSE(QFile::exists(rig.programFile("arhivRIP.rar")));
            // A successful run removes its safety copy of the previous archive from the working
            // folder.
            EXPECT_FALSE(QFile::exists(rig.safetyFile("arhivRIP.rar")));
            EXPECT_EQ(rig.port.log,
                      QStringList({rig.heading("Izdelava arhiva RIP"), "Arhiv RIP uspešno zaključen!"}));
            // The installation's log file must receive the same two lines as the port's log, in
            // the same order.
            EXPECT_EQ(rig.inst.logLines(), rig.port.log);
            EXPECT_EQ(rig.boxes(), QStringList{"I|Arhiviranje RIP|Arhiviranje RIP uspešno zaključeno"});
            EXPECT_EQ(rig.port.text2Value, kBefore + "\r\n\r\nArhiviranje RIP uspešno zaključeno");
            EXPECT_EQ(rig.port.textArhiv.first(), "Izdelava RIP arhiva");
            // Three phases, each reaching 100%: packing in the program folder, copying to the
            // target, and verifying the copy.
            EXPECT_EQ(progressPhases(rig.port.textArhiv),
                      QStringList({"Izdelava RIP arhiva 100%", "Kopiranje RIP arhiva 100%",
                                   "Preverjanje RIP arhiva 100%"}));
            // No question, no settings, no status pass, no focus, and the timer left alone.
            EXPECT_EQ(rig.inst.settings.writes, 0);
            EXPECT_EQ(rig.port.statusPasses, 0);
            EXPECT_TRUE(rig.port.focus.isEmpty());
            EXPECT_TRUE(rig.port.uraHistory.isEmpty());
            // Exactly two processes run. The pack command comes first. The test command then names
            // the copy on the target, not the file in the program folder. slashes() evens out path
            // separators before the comparison.
            ASSERT_EQ(rig.inst.processes.commands.size(), 2);  // packed, then tested on the target
            EXPECT_EQ(rig.inst.processes.commands.first().arguments, ripPackCommand(rig.g).arguments);
            EXPECT_EQ(slashes(rig.inst.processes.commands.last().arguments),
                      slashes(testCommand(rig.g, rig.targetFile("arhivRIP.rar")).arguments));
        }
    }
}

// A target drive that is not ready stops the run before any file changes: the snapshot of the
// whole root is identical afterwards. Text2 is replaced, not appended. The wording and the focused
// control (ComboZIP or Text1) depend on the target kind.
TEST(ArchiveRip, DriveNotReadyReplacesText2) {
    for (const Target target : {Target::Zip, Target::Disk}) {
        Rig rig(target);
        writeRipFolder(rig);
        writeFile(rig.targetFile("arhivRIP.rar"), kPrevious);
        // Looks up the fake drive named by port.drive and marks it not ready. The lookup must
        // succeed, since its result is dereferenced.
        rig.inst.drives.find(rig.port.drive)->ready = false;
        rig.port.text2Value = kBefore;
        // Snapshot of every file under the root, taken after all setup, so that any write, removal
        // or move by the run shows up as a difference.
        const auto before = snapshot(rig.inst.root.path());

        runRip(rig);

        const QString pogon = "Pogon " + rig.port.drive;
        const bool zip = target == Target::Zip;
        EXPECT_EQ(rig.port.log,
                  QStringList({rig.heading("Izdelava arhiva RIP"), pogon + " ni pripravljen!"}));
        EXPECT_EQ(rig.boxes(),
                  QStringList{"E|Arhiviranje RIP|" + pogon +
                              (zip ? " ni pripravljen! Preverite oznako pogona in vstavite zunanji medij"
                                   : " ni pripravljen! Preverite oznako pogona!")});
        EXPECT_EQ(rig.port.text2Value,
                  "\r\n" + pogon +
                      (zip ? " ni pripravljen! Preverite oznako zunanjega pogona, vstavite zunanji medij in "
                             "pritisnite gumb ARHIVIRAJ"
                           : " ni pripravljen! Preverite oznako pogona in pritisnite gumb ARHIVIRAJ"));
        EXPECT_EQ(rig.port.focus, QStringList{zip ? "ComboZIP" : "Text1"});
        EXPECT_EQ(snapshot(rig.inst.root.path()), before);
    }
}

// One row of the failure table. setup alters the rig before the run. log is the last log line.
// title and box make the error box. appended is what follows kBefore and a blank line.
// safetyCopyStays says whether the safety copy is still in the working folder. focus lists every
// focus change.
struct RipFailure {
    const char* name;
    Target target;
    bool previous;
    std::function<void(Rig&)> setup;
    QString log;
    QString title;
    // box and appended may contain "{size}". It is replaced after the run with the measured size
    // of the new archive.
    QString box;
    QString appended;
    bool safetyCopyStays;
    QStringList focus;
};

// GoogleTest prints a failing parameter through this overload, so a failing row is shown by its
// name instead of raw bytes.
void PrintTo(const RipFailure& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveRipFailures : public ::testing::TestWithParam<RipFailure> {};

// Shared by every row: the last log line, box and Text2 must come in that order, and the target
// must end with the previous archive or, if there was none, no archive. No status pass may happen.
TEST_P(ArchiveRipFailures, ReportBelowTheDatabaseOutcomeAndPutThePreviousArchiveBack) {
    const RipFailure& c = GetParam();
    Rig rig(c.target);
    writeRipFolder(rig);
    if (c.previous) {
        writeFile(rig.targetFile("arhivRIP.rar"), kPrevious);
    }
    rig.port.text2Value = kBefore;
    // Stays -1 unless the new archive exists in the program folder at round 2. It matters only to
    // rows whose texts hold {size}.
    std::int64_t newLength = -1;
    c.setup(rig);
    // Wraps any hook that setup installed. The old hook is captured by value as caseHook, so the
    // wrapper calls it instead of itself. The size is read at round 2 because later steps remove
    // the new archive from the program folder.
    rig.port.onEvents = [&, caseHook = rig.port.onEvents](int round) {
        if (round == 2 && QFile::exists(rig.programFile("arhivRIP.rar"))) {
            newLength = QFileInfo(rig.programFile("arhivRIP.rar")).size();
        }
        if (caseHook) {
            caseHook(round);
        }
    };

    runRip(rig);

    QString box = c.box;
    QString appended = c.appended;
    // Both texts get the same size, formatted in the rig's locale.
    box.replace("{size}", sizeInMb(rig.inst.locale, newLength));
    appended.replace("{size}", sizeInMb(rig.inst.locale, newLength));
    EXPECT_EQ(rig.port.log, QStringList({rig.heading("Izdelava arhiva RIP"), c.log}));
    EXPECT_EQ(rig.boxes(), QStringList{"E|" + c.title + '|' + box});
    EXPECT_EQ(rig.port.text2Value, kBefore + "\r\n\r\n" + appended);
    // The ending: log line, box, Text2, in this order.
    EXPECT_EQ(rig.sequence.mid(rig.sequence.size() - 3),
              QStringList({"log|" + c.log, "box|E|" + c.title + '|' + box,
                           "text2|" + kBefore + "\r\n\r\n" + appended}));
    EXPECT_EQ(rig.port.focus, c.focus);
    // A row with a previous archive expects its exact bytes back. A row without one expects no
    // archive at all, not a partial new one.
    if (c.previous) {
        EXPECT_EQ(readFile(rig.targetFile("arhivRIP.rar")), kPrevious);
    } else {
        EXPECT_FALSE(QFile::exists(rig.targetFile("arhivRIP.rar")));
    }
    EXPECT_EQ(QFile::exists(rig.safetyFile("arhivRIP.rar")), c.safetyCopyStays);
    EXPECT_FALSE(QFile::exists(rig.programFile("arhivRIP.rar")));
    EXPECT_EQ(rig.port.statusPasses, 0);
}

const QString kDeleteFailed = "Napaka pri brisanju starega RIP arhiva!";
const QString kPackFailed = "Napaka pri kompresiranju arhiva RIP!";
const QString kCopyFailed = "Napaka pri izdelavi arhiva RIP!";

// Rows F2 to F7 name their failure cases. The last lambda makes each row's name the test name, so
// the names must stay unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    F2toF7, ArchiveRipFailures,
    ::testing::Values(
        RipFailure{"F2WorkFolderGone",
                   Target::Zip,
                   true,
                   [](Rig& rig) { rig.vanishBefore("folderExists", "/arhiv", rig.g.workFolder(), 3); },
                   "Napaka pri izdelavi pomožne mape!",
                   "ArhiviranjeRIP",
                   "Napaka pri izdelavi pomožne mape! Arhiviranje no mogoče!",
                   "Napaka pri izdelavi pomožne mape! Arhiviranje RIP ni mogoče!",
                   false,
                   {}},
        RipFailure{
            "F3SafetyCopyMissing",
            Target::Zip,
            true,
            [](Rig& rig) { rig.vanishBefore("fileExists", ").rar", rig.safetyFile("arhivRIP.rar"), 2); },
            "Napaka pri varnostnem kopiranju RIP!",
            "ArhiviranjeRIP",
            "Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!",
            "Napaka pri varnostnem kopiranju RIP! Arhiviranje ni mogoče!",
            false,
            {}},
        RipFailure{"F4ZipPreviousStillThere",
                   Target::Zip,
                   true,
                   [](Rig& rig) { rig.previousComesBack("arhivRIP.rar", kPrevious); },
                   kDeleteFailed,
                   kRipTitle,
                   kDeleteFailed,
                   kDeleteFailed + " Vstavite drug zunanji medij in pritisnite gumb ARHIVIRAJ!",
                   true,
                   {}},
        RipFailure{"F4DiskPreviousStillThere",
                   Target::Disk,
                   true,
                   [](Rig& rig) { rig.previousComesBack("arhivRIP.rar", kPrevious); },
                   kDeleteFailed,
                   kRipTitle,
                   kDeleteFailed,
                   kDeleteFailed + " Izberite drugo mapo in pritisnite gumb ARHIVIRAJ!",
                   true,
                   {"Text1"}},
        RipFailure{"F5NoArchiver",
                   Target::Zip,
                   true,
                   [](Rig& rig) { rig.removeArchiver(); },
                   kPackFailed,
                   kRipTitle,
                   kPackFailed,
                   kPackFailed,
                   false,
                   {}},
        RipFailure{
            "F5RipFolderGoneBeforePacking",
            Target::Disk,
            false,
            [](Rig& rig) { rig.vanishBefore("folderExists", "/arhivRIP", rig.databaseFile("arhivRIP")); },
            kPackFailed,
            kRipTitle,
            kPackFailed,
            kPackFailed,
            false,
            {}},
        RipFailure{"F6NoSpaceWithPrevious",
                   Target::Zip,
                   true,
                   [](Rig& rig) { rig.tooLittleSpace("arhivRIP.rar"); },
                   "Na mediju ni dovolj prostora za shranjevanje RIP arhiva!",
                   kRipTitle,
                   "Na mediju ni dovolj prostora za shranjevanje arhiva ({size} Mb)!",
                   "Na mediju ni dovolj prostora za shranjevanje arhiva RIP ({size} Mb)!",
                   false,
                   {}},
        RipFailure{"F7CopyLostWithPrevious",
                   Target::Disk,
                   true,
                   [](Rig& rig) { rig.copyLost("arhivRIP.rar"); },
                   kCopyFailed,
                   kRipTitle,
                   kCopyFailed,
                   kCopyFailed + " Arhiviranje ni mogoče!",
                   false,
                   {}},
        RipFailure{"F7CopyLostFirstArchive",
                   Target::Zip,
                   false,
                   [](Rig& rig) { rig.copyLost("arhivRIP.rar"); },
                   kCopyFailed,
                   kRipTitle,
                   kCopyFailed,
                   kCopyFailed + " Arhiviranje ni mogoče!",
                   false,
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file-system failure that no specific check handles falls into the error trap. That path
// appends its message, makes one status pass, focuses Command1, and still restores the previous
// archive and removes the safety copy.
TEST(ArchiveRip, ErrorTrapAppendsItsMessageAndPutsThePreviousArchiveBack) {
    Rig rig;
    writeRipFolder(rig);
    writeFile(rig.targetFile("arhivRIP.rar"), kPrevious);
    rig.port.text2Value = kBefore;
    // The previous archive has left the target when the leftover of the older format in the program folder
    // cannot be removed.
    writeFile(rig.programFile("arhivRIP.arj"), "old format");
    // The injected failure carries code 28. That code shows up in the trap message as "28 -
    // Injected failure".
    rig.inst.fs.failOn("removeFile", "Medikant/arhivRIP.arj", 1, 28);

    runRip(rig);

    // Trap message format: a prefix, the error code, a dash, then the failure text. The same
    // string is used for the box, Text2 and the log.
    const QString text = "Napaka pri izdelavi arhiva RIP: 28 - Injected failure";
    EXPECT_EQ(rig.boxes(), QStringList{"E|Arhiviranje RIP|" + text});
    EXPECT_EQ(rig.port.text2Value, kBefore + "\r\n\r\n" + text);
    EXPECT_EQ(rig.port.log, QStringList({rig.heading("Izdelava arhiva RIP"), text}));
    EXPECT_EQ(rig.port.statusPasses, 1);
    EXPECT_EQ(rig.port.focus, QStringList{"Command1"});
    EXPECT_EQ(readFile(rig.targetFile("arhivRIP.rar")), kPrevious);
    EXPECT_FALSE(QFile::exists(rig.safetyFile("arhivRIP.rar")));
}

// ---------------------------------------------------------------- the button

void click(Rig& rig) {
    // Runs the button handler with the rig's fakes, which means the database archive first and
    // then the RIP archive.
    Services services = rig.services();
    Command1_Click(services, rig.g, rig.port);
}

// The process count is two per archive that is made, one for packing and one for testing. So both
// archives give 4, and a missing RIP folder or a declined database archive gives 2. In every case
// the timer is stopped once and restarted, and focus ends on Command1.
TEST(Arhiviraj, DatabaseThenRipThenIdleAgain) {
    struct Case {
        const char* name;
        bool ripFolder;
        std::initializer_list<Answer> answers;
        QString text2;
        int commands;
    };
    const Case cases[] = {
        {"both", true, {}, kBefore + "\r\n\r\nArhiviranje RIP uspešno zaključeno", 4},
        {"no RIP folder", false, {}, kBefore, 2},
        {"database declined, RIP all the same",
         true,
         {Answer::No},
         "\r\nNAVODILA\r\n\r\nArhiviranje RIP uspešno "
         "zaključeno",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // A database is always present, so the database part runs in every case.
        rig.inst.writeDatabase();
        if (c.ripFolder) {
            writeRipFolder(rig);
        }
        // Answers are given to prompts in order. Only the declined case supplies one.
        rig.inst.prompts.answer(c.answers);

        click(rig);

        EXPECT_EQ(rig.port.text2Value, c.text2);
        EXPECT_EQ(rig.inst.processes.commands.size(), c.commands);
        EXPECT_EQ(QFile::exists(rig.targetFile("arhivRIP.rar")), c.ripFolder);
        // False then true: the button stops the timer before archiving and starts it again
        // afterwards, even when one archive is skipped.
        EXPECT_EQ(rig.port.uraHistory, (QList<bool>{false, true}));
        EXPECT_FALSE(rig.port.busyNow);
        EXPECT_EQ(rig.port.focus.last(), "Command1");
    }
}

// With the timer stopped, the button does nothing at all: no file changes, prompts, log lines,
// Text2 writes, timer changes, focus changes or processes.
TEST(Arhiviraj, NothingWhileTheTimerIsStopped) {
    Rig rig;
    rig.inst.writeDatabase();
    writeRipFolder(rig);
    rig.port.ura = false;
    // Text2 holds text from another operation. The empty text2History shows that the button never
    // wrote to it.
    rig.port.text2Value = "another operation";
    const auto before = snapshot(rig.inst.root.path());

    click(rig);

    EXPECT_EQ(snapshot(rig.inst.root.path()), before);
    EXPECT_TRUE(rig.inst.prompts.boxes.isEmpty());
    EXPECT_TRUE(rig.port.log.isEmpty());
    EXPECT_TRUE(rig.port.text2History.isEmpty());
    EXPECT_TRUE(rig.port.uraHistory.isEmpty());
    EXPECT_TRUE(rig.port.focus.isEmpty());
    EXPECT_TRUE(rig.inst.processes.commands.isEmpty());
}

}  // namespace
}  // namespace ma::test
