// The database archive run with the real stand-in archiver, on a removable drive and a hard-disk folder
// backed by temp folders.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QRandomGenerator>

#include "ArchiveRig.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveRun.h"
#include "archive/Commands.h"

namespace ma::test {
namespace {

using Target = Rig::Target;

// Hardly compressible, so that the archive has a size worth showing ("1,2 Mb").
QByteArray makeDatabase() {
    // Fills 1234567 bytes with 32-bit words from a generator seeded with 42, so every run packs
    // the same bytes and gets an archive of the same size. accessDatabase then wraps the data.
    QByteArray data(1234567, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    return accessDatabase(data);
}
// Built once when the test binary starts and shared by every test below.
const QByteArray kDatabase = makeDatabase();
const QByteArray kPrevious = "the previous archive";
const QString kArchiveQuestion = "Q|Arhiviranje|Ali želite arhivirati podatke?";
// The date in this question is the modification time writePrevious gives the previous archive,
// shown as dd.MM.yyyy.
const QString kOverwriteQuestion = "Q|Arhiviranje|Ali želite prepisati arhiv z dne 03.04.2025";

void writePrevious(Rig& rig) {
    // kPrevious tells the previous archive apart from a new one when the target is read after a
    // failure.
    writeFile(rig.targetFile("arhiv.rar"), kPrevious);
    setModified(rig.targetFile("arhiv.rar"), QDateTime(QDate(2025, 4, 3), QTime(18, 5, 7)));
}

// Each call takes fresh services from the rig and runs one ArchiveDatabase on rig.g and rig.port,
// whose recordings the tests then read.
void runArchive(Rig& rig) {
    Services services = rig.services();
    ArchiveDatabase(services, rig.g, rig.port).run();
}

// ---------------------------------------------------------------- success

struct SuccessCase {
    const char* name;
    Target target;
    // With lockFile the database is written with medikant.ldb beside it, and the archive must then
    // hold that file as well.
    bool lockFile;
    bool previous;
    bool leftovers;  // arhiv.arj on the target and in the program folder, an old arhiv.rar in the program
                     // folder
};

void PrintTo(const SuccessCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveSuccess : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(ArchiveSuccess, ArchiveOnTargetSettingsWrittenAndWorkingFilesGone) {
    const SuccessCase& c = GetParam();
    Rig rig(c.target);
    rig.inst.writeDatabase(kDatabase, c.lockFile);
    if (c.previous) {
        writePrevious(rig);
    }
    // All three leftovers must be gone after the run, whatever the target.
    if (c.leftovers) {
        writeFile(rig.targetFile("arhiv.arj"), "old format");
        writeFile(rig.programFile("arhiv.arj"), "old format");
        writeFile(rig.programFile("arhiv.rar"), "an archive of an earlier run");
    }

    runArchive(rig);

    // The archive is unpacked and compared member by member: medikant.mdb byte for byte, and
    // medikant.ldb only when one was written.
    QMap<QString, QByteArray> expected{{"medikant.mdb", kDatabase}};
    if (c.lockFile) {
        expected.insert("medikant.ldb", "lock");
    }
    EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")), expected);
    EXPECT_FALSE(QFile::exists(rig.targetFile("arhiv.arj")));
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.arj")));
    // The safety copy made of a previous archive must not outlive a successful run.
    EXPECT_FALSE(QFile::exists(rig.safetyFile("arhiv.rar")));

    // The run stores the kind it archived to and, under that kind's key, the location taken from
    // the port.
    const QString kind = c.target == Target::Zip ? "ZIP" : "DISK";
    EXPECT_EQ(rig.inst.settings.get("Arhiv", "LOKACIJA"), kind);
    EXPECT_EQ(rig.inst.settings.get("Arhiv", kind), rig.port.location);
    // And what the next run compares its database with: its size and its archive's.
    EXPECT_EQ(rig.inst.settings.get("Arhiv", "VelikostBaze"),
              QString::number(rig.inst.fs.length(rig.databaseFile("medikant.mdb"))));
    EXPECT_EQ(rig.inst.settings.get("Arhiv", "VelikostArhiva"),
              QString::number(QFileInfo(rig.targetFile("arhiv.rar")).size()));
    // Four writes in all, as many as the keys checked above: LOKACIJA, the kind's key,
    // VelikostBaze and VelikostArhiva.
    EXPECT_EQ(rig.inst.settings.writes, 4);

    // The port's log and the log file on disk hold the same two lines.
    const QStringList log{rig.heading(), "Arhiv uspešno zaključen!"};
    EXPECT_EQ(rig.port.log, log);
    EXPECT_EQ(rig.inst.logLines(), log);
    // The overwrite question comes only when a previous archive was there, between the archive
    // question and the closing box.
    QStringList expectedBoxes{kArchiveQuestion};
    if (c.previous) {
        expectedBoxes << kOverwriteQuestion;
    }
    expectedBoxes << "I|Arhiviranje|Arhiviranje uspešno zaključeno";
    EXPECT_EQ(rig.boxes(), expectedBoxes);

    // Text2 starts with the heading of the run and ends with the success text.
    EXPECT_EQ(rig.port.text2History.first(), "\r\nArhiviranje baze podatkov");
    EXPECT_EQ(rig.port.text2Value, "\r\nArhiviranje baze uspešno zaključeno");
    EXPECT_EQ(rig.port.textArhiv.first(), "Izdelava arhiva");
    // Each phase in TextArhiv ends at 100%, in the order packing, copying, testing.
    EXPECT_EQ(progressPhases(rig.port.textArhiv),
              QStringList({"Izdelava arhiva 100%", "Kopiranje arhiva 100%", "Preverjanje arhiva 100%"}));
    // Focus returns to Command1 and the status pass runs once. Ura is switched off once and not
    // switched on again, and busyNow stays set.
    EXPECT_EQ(rig.port.focus, QStringList{"Command1"});
    EXPECT_EQ(rig.port.statusPasses, 1);
    EXPECT_EQ(rig.port.uraHistory, QList<bool>{false});
    EXPECT_TRUE(rig.port.busyNow);
    // One round after the old archive left the target, a hundred after packing, one for each piece copied.
    EXPECT_EQ(rig.port.eventRounds, 101 + rig.port.textArhiv.filter("Kopiranje arhiva ").size());

    // Packed, then the copy on the target read back whole.
    ASSERT_EQ(rig.inst.processes.commands.size(), 2);
    const Command& command = rig.inst.processes.commands.first();
    // The first command packs in the program folder with the arguments accessPackCommand gives for
    // this lock-file case. The last command tests the copy on the target.
    EXPECT_EQ(command.arguments, accessPackCommand(rig.g, c.lockFile).arguments);
    EXPECT_EQ(command.workingDirectory, rig.g.programFolder);
    EXPECT_EQ(slashes(rig.inst.processes.commands.last().arguments),
              slashes(testCommand(rig.g, rig.targetFile("arhiv.rar")).arguments));
}

// The four cases cover each target with and without a previous archive, and put the lock file and
// the leftovers on both targets.
INSTANTIATE_TEST_SUITE_P(
    Targets, ArchiveSuccess,
    ::testing::Values(SuccessCase{"ZipFirstArchive", Target::Zip, false, false, false},
                      SuccessCase{"ZipOverPreviousWithLockFile", Target::Zip, true, true, true},
                      SuccessCase{"DiskFirstArchiveWithLockFile", Target::Disk, true, false, true},
                      SuccessCase{"DiskOverPrevious", Target::Disk, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A long run shows how far it has got: the archiver's percentages while packing and testing, the copy's
// while copying, each phase rising to 100.
TEST(ArchiveDatabaseProgress, PercentagesRiseInOrderInEveryPhase) {
    Rig rig(Target::Zip);
    QByteArray database;
    // Numbered text lines are appended until the data reaches 24 << 20 = 25165824 bytes, enough
    // for the archiver to report several percentages in each phase.
    for (int i = 0; database.size() < (24 << 20); ++i) {
        database += QByteArray::number(i * 2654435761u) + " pacient " + QByteArray::number(i % 977) + '\n';
    }
    rig.inst.writeDatabase(accessDatabase(database));

    runArchive(rig);

    ASSERT_EQ(rig.boxes().last(), "I|Arhiviranje|Arhiviranje uspešno zaključeno");
    // For each phase, a text like "Kopiranje arhiva 42%" gives 42: mid drops the phase name and
    // chopped(1) drops the percent sign.
    for (const QString& phase :
         {QString("Izdelava arhiva "), QString("Kopiranje arhiva "), QString("Preverjanje arhiva ")}) {
        SCOPED_TRACE(phase.toStdString());
        QList<int> percentages;
        for (const QString& text : rig.port.textArhiv) {
            if (text.startsWith(phase) && text.endsWith('%')) {
                percentages.append(text.mid(phase.size()).chopped(1).toInt());
            }
        }
        // There must be at least three values, sorted and with no two equal neighbours, so they
        // rise strictly. value on an empty list returns 0, so a phase with no percentages also
        // fails the last check.
        EXPECT_GE(percentages.size(), 3);
        EXPECT_TRUE(std::is_sorted(percentages.cbegin(), percentages.cend()));
        EXPECT_EQ(std::adjacent_find(percentages.cbegin(), percentages.cend()), percentages.cend());
        EXPECT_EQ(percentages.value(percentages.size() - 1), 100);
    }
}

TEST(ArchiveDatabasePaths, BlanksQuotesAndSloveneLettersInEveryFolder) {
    // The target folder, the program folder and the database folder carry blanks, quotes, a
    // semicolon or Slovene letters. Each path must reach the archiver and the file operations
    // whole.
    Rig rig(Target::Disk, kBazaAccess, "Moji arhivi ČĆŽ čćž");
    rig.g.programFolder = rig.inst.root.path() + "/Program čšž 'x' ;y";
    rig.g.databaseFolder = rig.inst.root.path() + allowedName("/Baza ŠŽ \"a\"");
    QDir().mkpath(rig.g.programFolder);
    // rig.g now names a program folder of its own, so the archiver is copied there from the
    // installation's folder.
    QFile::copy(archiverIn(rig.inst.programFolder), archiverIn(rig.g.programFolder));
    writeFile(rig.databaseFile("medikant.mdb"), kDatabase);
    writeFile(rig.databaseFile("medikant.ldb"), "lock");
    // With a previous archive and a lock file, the run goes through every step, including both
    // questions.
    writePrevious(rig);

    runArchive(rig);

    EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")),
              (QMap<QString, QByteArray>{{"medikant.mdb", kDatabase}, {"medikant.ldb", "lock"}}));
    EXPECT_EQ(rig.boxes().last(), "I|Arhiviranje|Arhiviranje uspešno zaključeno");
    EXPECT_EQ(rig.inst.settings.get("Arhiv", "DISK"), rig.port.location);
    EXPECT_FALSE(QFile::exists(rig.safetyFile("arhiv.rar")));
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
}

// ---------------------------------------------------------------- refusals: nothing on disk changes

struct RefusalCase {
    // One refusal: setup spoils the rig after the database and the previous archive are written.
    // log, box, text2 and focus give what the run must report.
    const char* name;
    Target target;
    // kBazaAccess or kBazaSql, handed to the Rig together with the target.
    QString baza;
    std::function<void(Rig&)> setup;
    // "{drive}" stands for the target's drive.
    QString log;
    QString box;
    QString text2;
    QStringList focus;
    // The case makes a link to a folder (left out where such links do not lead to their folder).
    bool folderLink = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ArchiveRefusal, ReportsAndLeavesTheDiskAsItWas) {
    const RefusalCase& c = GetParam();
    // Link cases are skipped where a link made by makeLink does not lead to its folder, since the
    // refusal could not be seen there.
    if (c.folderLink && !folderLinksLeadToTheirFolder()) {
        GTEST_SKIP() << "links to folders do not lead to their folder here";
    }
    Rig rig(c.target, c.baza);
    rig.inst.writeDatabase(kDatabase);
    writePrevious(rig);
    c.setup(rig);
    // A snapshot of the whole temp root, taken before and after, shows that the refusal left every
    // file as it was.
    const auto before = snapshot(rig.inst.root.path());

    runArchive(rig);

    // {drive} is filled in only now, since the drive path is known once the rig exists and setup
    // may have changed it.
    const auto fill = [&](QString text) { return text.replace("{drive}", rig.port.drive); };
    EXPECT_EQ(snapshot(rig.inst.root.path()), before);
    // Log line, box and Text2, in this order, after the heading.
    EXPECT_EQ(rig.sequence, QStringList({"text2|\r\nArhiviranje baze podatkov", "log|" + rig.heading(),
                                         "log|" + fill(c.log), "box|E|Arhiviranje|" + fill(c.box),
                                         "text2|\r\n" + fill(c.text2)}));
    // No command ran, no setting was written, the status pass never ran, and Ura was only switched
    // off.
    EXPECT_EQ(rig.port.focus, c.focus);
    EXPECT_TRUE(rig.inst.processes.commands.isEmpty());
    EXPECT_EQ(rig.inst.settings.writes, 0);
    EXPECT_EQ(rig.port.statusPasses, 0);
    EXPECT_EQ(rig.port.uraHistory, QList<bool>{false});
}

// Each of these texts appears in three forms below: with " Arhiviranje ni mogoče!" in the log,
// alone in the box, and with a request for another location in Text2.
const QString kNotDatabaseFolder = "Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!";
const QString kNotWorkFolder = "Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!";

// F1 is a drive that is not ready, F2 a missing database, F3 the database folder spelled another
// way, and F4 the program's work folder. Each spelling or link must be caught as the same folder.
INSTANTIATE_TEST_SUITE_P(
    F1toF4, ArchiveRefusal,
    ::testing::Values(
        RefusalCase{
            "F1ZipNotReady",
            Target::Zip,
            kBazaAccess,
            [](Rig& rig) { rig.inst.drives.find(rig.port.drive)->ready = false; },
            "Pogon {drive} ni pripravljen!",
            "Pogon {drive} ni pripravljen! Preverite oznako pogona in vstavite zunanji medij",
            "Pogon {drive} ni pripravljen! Preverite oznako zunanjega pogona, vstavite zunanji medij in "
            "pritisnite gumb ARHIVIRAJ",
            {"ComboZIP"}},
        RefusalCase{"F1DiskNotReady",
                    Target::Disk,
                    kBazaSql,
                    [](Rig& rig) { rig.inst.drives.find(rig.port.drive)->ready = false; },
                    "Pogon {drive} ni pripravljen!",
                    "Pogon {drive} ni pripravljen! Preverite oznako pogona!",
                    "Pogon {drive} ni pripravljen! Preverite oznako pogona in pritisnite gumb ARHIVIRAJ",
                    {"Text1"}},
        RefusalCase{"F2NoDatabase",
                    Target::Zip,
                    kBazaAccess,
                    [](Rig& rig) { QFile::remove(rig.databaseFile("medikant.mdb")); },
                    "Ne najdem baze podatkov!",
                    "Ne najdem baze podatkov! Arhiviranje ni mogoče!",
                    "Ne najdem baze podatkov! Arhiviranje ni mogoče!",
                    {}},
        RefusalCase{"F3DatabaseFolderInOtherCase",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) { rig.port.location = rig.g.databaseFolder.toUpper(); },
                    kNotDatabaseFolder + " Arhiviranje ni mogoče!",
                    kNotDatabaseFolder,
                    kNotDatabaseFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {}},
        RefusalCase{"F3DatabaseFolderWithTrailingSeparator",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) { rig.port.location = rig.g.databaseFolder + "/"; },
                    kNotDatabaseFolder + " Arhiviranje ni mogoče!",
                    kNotDatabaseFolder,
                    kNotDatabaseFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {}},
        RefusalCase{"F3DatabaseFolderWithDot",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) { rig.port.location = rig.g.databaseFolder + "/."; },
                    kNotDatabaseFolder + " Arhiviranje ni mogoče!",
                    kNotDatabaseFolder,
                    kNotDatabaseFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {}},
        RefusalCase{
            "F3DatabaseFolderWithDoubleSeparator",
            Target::Disk,
            kBazaAccess,
            [](Rig& rig) { rig.port.location = QString(rig.g.databaseFolder).replace("/Baza", "//Baza"); },
            kNotDatabaseFolder + " Arhiviranje ni mogoče!",
            kNotDatabaseFolder,
            kNotDatabaseFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
            {}},
        RefusalCase{"F3LinkToTheDatabaseFolder",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) {
                        // The target is a link named povezava that leads to the database folder,
                        // so comparing the path text alone does not find it.
                        rig.port.location = rig.inst.root.path() + "/povezava";
                        makeLink(rig.g.databaseFolder, rig.port.location);
                    },
                    kNotDatabaseFolder + " Arhiviranje ni mogoče!",
                    kNotDatabaseFolder,
                    kNotDatabaseFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {},
                    true},
        RefusalCase{"F4LinkToTheWorkFolder",
                    Target::Disk,
                    kBazaSql,
                    [](Rig& rig) {
                        // The work folder is made first, so the link has a folder to lead to.
                        QDir().mkpath(rig.g.workFolder());
                        rig.port.location = rig.inst.root.path() + "/povezava";
                        makeLink(rig.g.workFolder(), rig.port.location);
                    },
                    kNotWorkFolder + " Arhiviranje ni mogoče!",
                    kNotWorkFolder,
                    kNotWorkFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {},
                    true},
        RefusalCase{"F4WorkFolder",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) {
                        QDir().mkpath(rig.g.workFolder());
                        // The target spells the work folder as "/ARHIV" in capitals under the
                        // program folder, and must still be refused as the work folder.
                        rig.port.location = rig.g.programFolder + "/ARHIV";
                    },
                    kNotWorkFolder + " Arhiviranje ni mogoče!",
                    kNotWorkFolder,
                    kNotWorkFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {}},
        RefusalCase{"F4WorkFolderForSqlServerToo",
                    Target::Disk,
                    kBazaSql,
                    [](Rig& rig) {
                        QDir().mkpath(rig.g.workFolder());
                        // The work folder is refused with kBazaSql as well, not only with
                        // kBazaAccess.
                        rig.port.location = rig.g.workFolder();
                    },
                    kNotWorkFolder + " Arhiviranje ni mogoče!",
                    kNotWorkFolder,
                    kNotWorkFolder + "\r\n\r\nIzberite drugo lokacijo za arhiviranje!",
                    {}},
        // A hard-disk folder that is not there is a drive that is not ready; one without its drive is no
        // folder the run could find again.
        RefusalCase{"DiskFolderMissing",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) { rig.port.location = rig.inst.root.path() + "/ni/je/vec"; },
                    "Pogon {drive} ni pripravljen!",
                    "Pogon {drive} ni pripravljen! Preverite oznako pogona!",
                    "Pogon {drive} ni pripravljen! Preverite oznako pogona in pritisnite gumb ARHIVIRAJ",
                    {"Text1"}},
        RefusalCase{"DiskFolderRelative",
                    Target::Disk,
                    kBazaAccess,
                    [](Rig& rig) {
                        // A relative folder with no drive gets its own refusal, naming the folder
                        // as given, and the focus goes to Text1.
                        rig.port.location = "Arhivi";
                        rig.port.drive.clear();
                    },
                    "Mapa Arhivi ni podana s celotno potjo! Arhiviranje ni mogoče!",
                    "Mapa Arhivi ni podana s celotno potjo! Arhiviranje ni mogoče!",
                    "Mapa Arhivi ni podana s celotno potjo! Arhiviranje ni mogoče!\r\n\r\nIzberite drugo "
                    "lokacijo za arhiviranje!",
                    {"Text1"}},
        // Encryption switched on, and no key to do it with: a refusal, never a plain archive.
        RefusalCase{"EncryptionWithoutAKey",
                    Target::Zip,
                    kBazaAccess,
                    [](Rig& rig) { rig.inst.settings.values["Arhiv/Sifriranje"] = "1"; },
                    kKeyMissingText,
                    kKeyMissingText,
                    kKeyMissingText,
                    {}},
        RefusalCase{"EncryptionWithAKeyThatIsNone",
                    Target::Disk,
                    kBazaSql,
                    [](Rig& rig) {
                        // Sifriranje switched on with Kljuc set to "x" must be refused with the
                        // same text as having no key at all.
                        rig.inst.settings.values["Arhiv/Sifriranje"] = "1";
                        rig.inst.settings.values["Arhiv/Kljuc"] = "x";
                    },
                    kKeyMissingText,
                    kKeyMissingText,
                    kKeyMissingText,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the user says No

TEST(ArchiveDatabaseQuestions, NoToEitherQuestionPutsTheInstructionsBack) {
    // Each case gives the answers in order. The second case answers Yes first, so it is the one
    // that reaches the overwrite question.
    struct Case {
        std::initializer_list<Answer> answers;
        QStringList questions;
        QStringList logAfterHeading;
    };
    // No to the first question logs the cancel line; Yes then No logs nothing after the heading.
    const Case cases[] = {
        {{Answer::No}, {kArchiveQuestion}, {"Uporabnik preklical arhiviranje!"}},
        {{Answer::Yes, Answer::No}, {kArchiveQuestion, kOverwriteQuestion}, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.inst.writeDatabase(kDatabase);
        writePrevious(rig);
        // The work folder exists before the snapshot, so neither answer may remove it or put
        // anything in it.
        QDir().mkpath(rig.g.workFolder());
        const auto before = snapshot(rig.inst.root.path());
        rig.inst.prompts.answer(c.answers);

        runArchive(rig);

        EXPECT_EQ(rig.boxes(), c.questions);
        EXPECT_EQ(rig.port.log, QStringList{rig.heading()} + c.logAfterHeading);
        // After either No, Text2 shows the port's navodilaText again.
        EXPECT_EQ(rig.port.text2Value, rig.port.navodilaText);
        EXPECT_EQ(snapshot(rig.inst.root.path()), before);
        EXPECT_TRUE(rig.inst.processes.commands.isEmpty());
        EXPECT_EQ(rig.inst.settings.writes, 0);
    }
}

TEST(ArchiveDatabaseTimer, StoppedTimerMeansNothingHappens) {
    Rig rig;
    rig.inst.writeDatabase(kDatabase);
    // With Ura off the run must do nothing: Text2 keeps "busy" with an empty history, and there is
    // no log, no box and no log file. Ura itself is never touched.
    rig.port.ura = false;
    rig.port.text2Value = "busy";
    const auto before = snapshot(rig.inst.root.path());

    runArchive(rig);

    EXPECT_EQ(snapshot(rig.inst.root.path()), before);
    EXPECT_TRUE(rig.port.log.isEmpty());
    EXPECT_TRUE(rig.inst.prompts.boxes.isEmpty());
    EXPECT_TRUE(rig.port.text2History.isEmpty());
    EXPECT_TRUE(rig.port.uraHistory.isEmpty());
    EXPECT_FALSE(QFile::exists(rig.g.logFile()));
}

// ---------------------------------------------------------------- failures F5 to F10

struct FailureCase {
    const char* name;
    Target target;
    // Whether the target holds writePrevious's archive before the run; a failure must leave that
    // archive in place.
    bool previous;
    std::function<void(Rig&)> setup;
    QString log;
    QString box;  // "{size}" stands for the new archive's size
    QString text2;
    // The questions asked before the failure; with no previous archive, only the first one is
    // asked.
    QStringList questions;
    // What the target holds afterwards: the previous archive or nothing; and whether the safety copy stays.
    bool safetyCopyStays;
    QStringList focus;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ArchiveFailure, ReportsAndPutsThePreviousArchiveBack) {
    const FailureCase& c = GetParam();
    Rig rig(c.target);
    rig.inst.writeDatabase(kDatabase);
    if (c.previous) {
        writePrevious(rig);
    }
    // Stays -1 unless the archive was seen in the program folder. The {size} check asserts a value
    // above 1234567, so an archive that was never seen fails there.
    std::int64_t newLength = -1;
    c.setup(rig);
    // The case's own onEvents, set by setup, is captured by value before it is replaced and is
    // called afterwards, so both run each round. At round 2 the packed arhiv.rar in the program
    // folder is measured.
    rig.port.onEvents = [&, caseHook = rig.port.onEvents](int round) {
        if (round == 2 && QFile::exists(rig.programFile("arhiv.rar"))) {
            newLength = QFileInfo(rig.programFile("arhiv.rar")).size();
        }
        if (caseHook) {
            caseHook(round);
        }
    };

    runArchive(rig);

    QString box = c.box;
    QString text2 = c.text2;
    if (box.contains("{size}")) {
        // The random database barely compresses, so the archive is a little larger than its
        // 1234567 bytes and sizeInMb shows it as "1,2".
        ASSERT_GT(newLength, 1234567);
        EXPECT_EQ(sizeInMb(rig.inst.locale, newLength), "1,2");
        box.replace("{size}", sizeInMb(rig.inst.locale, newLength));
        text2.replace("{size}", sizeInMb(rig.inst.locale, newLength));
    }
    EXPECT_EQ(rig.port.log, QStringList({rig.heading(), c.log}));
    EXPECT_EQ(rig.boxes(), c.questions + QStringList{"E|Arhiviranje|" + box});
    EXPECT_EQ(rig.port.text2Value, "\r\n" + text2);
    // The ending: log line, box, Text2, in this order.
    EXPECT_EQ(rig.sequence.mid(rig.sequence.size() - 3),
              QStringList({"log|" + c.log, "box|E|Arhiviranje|" + box, "text2|\r\n" + text2}));
    EXPECT_EQ(rig.port.focus, c.focus);
    // The previous archive is back on the target byte for byte; without one, the target holds no
    // arhiv.rar.
    if (c.previous) {
        EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), kPrevious);
    } else {
        EXPECT_FALSE(QFile::exists(rig.targetFile("arhiv.rar")));
    }
    // The safety copy stays only where the case says so, and the packed archive never stays in the
    // program folder. There are no settings writes and no status pass.
    EXPECT_EQ(QFile::exists(rig.safetyFile("arhiv.rar")), c.safetyCopyStays);
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
    EXPECT_EQ(rig.inst.settings.writes, 0);
    EXPECT_EQ(rig.port.statusPasses, 0);
}

const QStringList kBothQuestions{kArchiveQuestion, kOverwriteQuestion};

// {size} is filled with the measured archive size in both the box and Text2.
const QString kSpace = "Na mediju ni dovolj prostora za shranjevanje arhiva ({size} Mb)!";

// Each setup spoils one step: the work folder or the safety copy vanishes, the previous archive
// comes back after its removal, the archiver is removed, the target lacks space, or the copy on
// the target is lost. The F7 Zip and Disk cases differ only in Text2 and focus.
INSTANTIATE_TEST_SUITE_P(
    F5toF10, ArchiveFailure,
    ::testing::Values(
        FailureCase{"F5WorkFolderGone",
                    Target::Zip,
                    true,
                    [](Rig& rig) { rig.vanishBefore("folderExists", "/arhiv", rig.g.workFolder(), 3); },
                    "Napaka pri izdelavi pomožne mape!",
                    "Napaka pri izdelavi pomožne mape! Arhiviranje ni mogoče!",
                    "Napaka pri izdelavi pomožne mape! Arhiviranje ni mogoče!",
                    {kArchiveQuestion},
                    false,
                    {}},
        FailureCase{"F6SafetyCopyMissing",
                    Target::Zip,
                    true,
                    [](Rig& rig) { rig.vanishBefore("fileExists", ").rar", rig.safetyFile("arhiv.rar"), 2); },
                    "Napaka pri varnostnem kopiranju!",
                    "Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!",
                    "Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!",
                    kBothQuestions,
                    false,
                    {}},
        FailureCase{
            "F7ZipPreviousStillThere",
            Target::Zip,
            true,
            [](Rig& rig) { rig.previousComesBack("arhiv.rar", kPrevious); },
            "Napaka pri brisanju starega arhiva!",
            "Napaka pri brisanju starega arhiva!",
            "Napaka pri brisanju starega arhiva! Vstavite drug zunanji medij in pritisnite gumb ARHIVIRAJ!",
            kBothQuestions,
            true,
            {}},
        FailureCase{"F7DiskPreviousStillThere",
                    Target::Disk,
                    true,
                    [](Rig& rig) { rig.previousComesBack("arhiv.rar", kPrevious); },
                    "Napaka pri brisanju starega arhiva!",
                    "Napaka pri brisanju starega arhiva!",
                    "Napaka pri brisanju starega arhiva! Izberite drugo mapo in pritisnite gumb ARHIVIRAJ!",
                    kBothQuestions,
                    true,
                    {"Text1"}},
        FailureCase{"F8NoArchiverWithPrevious",
                    Target::Zip,
                    true,
                    [](Rig& rig) { rig.removeArchiver(); },
                    "Napaka pri kompresiranju arhiva!",
                    "Napaka pri kompresiranju arhiva!",
                    "Napaka pri kompresiranju arhiva!",
                    kBothQuestions,
                    false,
                    {}},
        FailureCase{"F8NoArchiverFirstArchive",
                    Target::Disk,
                    false,
                    [](Rig& rig) { rig.removeArchiver(); },
                    "Napaka pri kompresiranju arhiva!",
                    "Napaka pri kompresiranju arhiva!",
                    "Napaka pri kompresiranju arhiva!",
                    {kArchiveQuestion},
                    false,
                    {}},
        FailureCase{"F9NoSpaceWithPrevious",
                    Target::Zip,
                    true,
                    [](Rig& rig) { rig.tooLittleSpace("arhiv.rar"); },
                    "Na mediju ni dovolj prostora za shranjevanje arhiva!",
                    kSpace,
                    kSpace,
                    kBothQuestions,
                    false,
                    {}},
        FailureCase{"F9NoSpaceFirstArchive",
                    Target::Zip,
                    false,
                    [](Rig& rig) { rig.tooLittleSpace("arhiv.rar"); },
                    "Na mediju ni dovolj prostora za shranjevanje arhiva!",
                    kSpace,
                    kSpace,
                    {kArchiveQuestion},
                    false,
                    {}},
        FailureCase{"F10CopyLostWithPrevious",
                    Target::Disk,
                    true,
                    [](Rig& rig) { rig.copyLost("arhiv.rar"); },
                    "Napaka pri izdelavi arhiva!",
                    "Napaka pri izdelavi arhiva!",
                    "Napaka pri izdelavi arhiva! Arhiviranje ni mogoče!",
                    kBothQuestions,
                    false,
                    {}},
        FailureCase{"F10CopyLostFirstArchive",
                    Target::Zip,
                    false,
                    [](Rig& rig) { rig.copyLost("arhiv.rar"); },
                    "Napaka pri izdelavi arhiva!",
                    "Napaka pri izdelavi arhiva!",
                    "Napaka pri izdelavi arhiva! Arhiviranje ni mogoče!",
                    {kArchiveQuestion},
                    false,
                    {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveDatabaseSpace, ArchiveAsLargeAsTheFreeSpacePasses) {
    // spare 0 must pass and spare -1 must fail: free space equal to the archive's size is enough,
    // and one byte less is not.
    for (const std::int64_t spare : {std::int64_t(0), std::int64_t(-1)}) {
        Rig rig;
        rig.inst.writeDatabase(kDatabase);
        rig.tooLittleSpace("arhiv.rar", spare);
        runArchive(rig);
        EXPECT_EQ(QFile::exists(rig.targetFile("arhiv.rar")), spare == 0) << spare;
        EXPECT_EQ(rig.port.log.last(), spare == 0 ? "Arhiv uspešno zaključen!"
                                                  : "Na mediju ni dovolj prostora za shranjevanje arhiva!");
    }
}

TEST(ArchiveDatabaseFailures, StaleSafetyCopyIsNeverPutOnATargetThatHadNoArchive) {
    Rig rig;
    rig.inst.writeDatabase(kDatabase);
    // A stale arhiv.rar sits in the work folder, the target has no archive, and the run fails at
    // packing. The stale file must not be put on the target as if it were a previous archive.
    writeFile(rig.workFile("arhiv.rar"), "left by a restore or an earlier run");
    rig.removeArchiver();

    runArchive(rig);

    EXPECT_EQ(rig.port.log.last(), "Napaka pri kompresiranju arhiva!");
    EXPECT_FALSE(QFile::exists(rig.targetFile("arhiv.rar")));
}

// A copy cut short by a pulled stick or a power cut leaves its hidden temporary file behind, as large as the
// archive: the next run clears it from the target, the program folder and the working folder, and nothing
// else.
TEST(ArchiveDatabaseLeftovers, UnfinishedCopiesOfAnEarlierRunAreCleared) {
    Rig rig;
    rig.inst.writeDatabase(kDatabase);
    writePrevious(rig);
    // Unfinished copies are hidden names made of ".arhiv.rar." plus six letters or digits, one in
    // each of the three folders.
    const QStringList unfinished{rig.targetFile(".arhiv.rar.Ab12Cd"), rig.programFile(".arhiv.rar.x9Y8z7"),
                                 rig.workFile(".arhiv.rar.QQQQQQ")};
    // Names that miss the pattern must stay: five or seven characters, a hyphen, no leading dot,
    // or another archive's name.
    QStringList kept{rig.targetFile(".arhiv.rar.Ab12C"), rig.targetFile(".arhiv.rar.Ab12Cd7"),
                     rig.targetFile(".arhiv.rar.Ab-2Cd"), rig.targetFile("arhiv.rar.Ab12Cd"),
                     rig.targetFile(".arhivRIP.rar.Ab12Cd")};
    // Where names differ by case alone (not on Windows), a name in capitals is another file.
    if (!QFile::exists(rig.targetFile("ARHIV.RAR"))) {
        kept.append(rig.targetFile(".ARHIV.RAR.Ab12Cd"));
    }
    for (const QString& path : unfinished + kept) {
        writeFile(path, "ostanek");
    }

    runArchive(rig);

    EXPECT_EQ(rig.port.log.last(), "Arhiv uspešno zaključen!");
    for (const QString& path : unfinished) {
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    }
    for (const QString& path : kept) {
        EXPECT_EQ(readFile(path), "ostanek") << path.toStdString();
    }
}

// ---------------------------------------------------------------- the error trap

// A copy that fails its test is no archive, also where there was none before: nothing is left on the target
// that a restore could take for one.
TEST(ArchiveDatabaseCopy, ACopyThatFailsItsTestOnAnEmptyTargetLeavesNoArchive) {
    Rig rig;
    rig.inst.writeDatabase(kDatabase);
    rig.inst.processes.hook = [&rig](const Command& c) -> std::optional<int> {
        // Test commands whose third argument starts with the target location return 3, so the test
        // of the copy on the target fails. Every other command gets nullopt.
        if (c.arguments.value(0) == "t" && c.arguments.value(2).startsWith(rig.port.location)) {
            return 3;  // damaged
        }
        return std::nullopt;
    };

    runArchive(rig);

    EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|Napaka pri izdelavi arhiva!");
    // QDir::Hidden is included, so no hidden temporary copy may remain on the target either.
    EXPECT_TRUE(QDir(rig.port.location).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
    EXPECT_EQ(rig.inst.settings.writes, 0);
}

// A target that refuses the new archive (read-only, full of errors) is a failed copy: the new archive goes,
// from the program folder too, and the previous one comes back.
TEST(ArchiveDatabaseCopy, ATargetThatRefusesTheCopyFailsItAndPutsThePreviousArchiveBack) {
    for (const bool previous : {true, false}) {
        SCOPED_TRACE(previous ? "a previous archive" : "no previous archive");
        Rig rig;
        rig.inst.writeDatabase(kDatabase);
        if (previous) {
            writePrevious(rig);
        }
        // The copyFile call matching "Medikant/arhiv.rar" fails, so the target refuses the new
        // archive.
        rig.inst.fs.failOn("copyFile", "Medikant/arhiv.rar", 1, 30);

        runArchive(rig);

        const QString text = "Napaka pri izdelavi arhiva!";
        EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + text);
        // The box gives the short text, Text2 adds " Arhiviranje ni mogoče!", and the log holds
        // the heading and the short text.
        EXPECT_EQ(rig.port.text2Value, "\r\n" + text + " Arhiviranje ni mogoče!");
        EXPECT_EQ(rig.port.log, QStringList({rig.heading(), text}));
        if (previous) {
            EXPECT_EQ(readFile(rig.targetFile("arhiv.rar")), kPrevious);
        } else {
            EXPECT_FALSE(QFile::exists(rig.targetFile("arhiv.rar")));
        }
        EXPECT_FALSE(QFile::exists(rig.programFile("arhiv.rar")));
        EXPECT_FALSE(QFile::exists(rig.safetyFile("arhiv.rar")));
        EXPECT_EQ(rig.inst.settings.writes, 0);
    }
}

TEST(ArchiveDatabaseTrap, TargetDriveThatDoesNotExist) {
    Rig rig;
    rig.inst.writeDatabase(kDatabase);
    // The drive is a path under the temp root that was never made, and the location is the drive
    // itself.
    rig.port.drive = rig.inst.root.path() + "/media/GONE";
    rig.port.location = rig.port.drive;

    runArchive(rig);

    // Exactly one box appears, its text starting with "Napaka pri izdelavi arhiva: ". The same
    // text is in Text2 and is the only log line, with no heading before it, and the status pass
    // still runs once.
    ASSERT_EQ(rig.inst.prompts.boxes.size(), 1);
    EXPECT_TRUE(rig.inst.prompts.boxes.first().text.startsWith("Napaka pri izdelavi arhiva: "));
    EXPECT_EQ(rig.port.text2Value, rig.inst.prompts.boxes.first().text);
    // The log says it too: a trap that reached no log left the staff nothing to look at afterwards.
    EXPECT_EQ(rig.port.log, QStringList{rig.inst.prompts.boxes.first().text});
    EXPECT_EQ(rig.port.statusPasses, 1);
}

TEST(ArchiveSize, MegabytesWithOneDecimalHalfToEvenWithoutATrailingZero) {
    const SloveneLocaleFormat locale;
    // A megabyte is 1000000 bytes here, rounded to one decimal with a half going to the even digit
    // and a decimal comma. So 150000 is 0,15 and becomes "0,2", 250000 is 0,25 and also becomes
    // "0,2", 50000 becomes "0", and 3000000 gives "3" with no ",0".
    const std::pair<std::int64_t, QString> cases[] = {
        {0, "0"},
        {49999, "0"},
        {50000, "0"},  // a half goes to the even digit
        {150000, "0,2"},
        {250000, "0,2"},
        {3000000, "3"},
        {12400000, "12,4"},
        {12449999, "12,4"},
        {2147483648LL, "2147,5"},  // past 2 GiB
        {8589934592LL, "8589,9"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(sizeInMb(locale, bytes), text) << bytes;
    }
}

}  // namespace
}  // namespace ma::test
