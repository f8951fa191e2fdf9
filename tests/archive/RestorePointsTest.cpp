// Restore points on the target: the previous archive stays beside the new one as a generation, goes back to
// arhiv.rar whenever the run fails, gives way on a full medium oldest first, and the database is looked at
// before it may push a good archive out.
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "ArchiveRig.h"
#include "archive/ArchiveDatabase.h"
#include "archive/Generations.h"

namespace ma::test {
namespace {

using Target = Rig::Target;

QByteArray randomBytes(int size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// Hardly compressible, so that sizes on the medium are what the test says.
const QByteArray kDatabase = accessDatabase(randomBytes(600000, 7));
const QByteArray kPrevious = randomBytes(300000, 8);
const QDateTime kPreviousMade(QDate(2026, 12, 11), QTime(19, 30, 12));

// Files of the target: name -> content.
using Files = QMap<QString, QByteArray>;

Files targetFiles(const Rig& rig) {
    Files files;
    const QDir dir(rig.port.location);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        files.insert(name, readFile(dir.filePath(name)));
    }
    return files;
}

// A target with arhiv.rar (the previous archive) and two older restore points.
Files arrangeRestorePoints(Rig& rig) {
    rig.inst.settings.values.remove("Arhiv/Hrani");  // the default rule
    rig.inst.writeDatabase(kDatabase);
    writeFile(rig.targetFile("arhiv.rar"), kPrevious);
    setModified(rig.targetFile("arhiv.rar"), kPreviousMade);
    writeFile(rig.targetFile("arhiv-2026-12-10-1930.rar"), randomBytes(200000, 10));
    writeFile(rig.targetFile("arhiv-2026-11-30-1930.rar"), randomBytes(200000, 11));
    return targetFiles(rig);
}

RunResult runArchive(Rig& rig) {
    Services services = rig.services();
    return ArchiveDatabase(services, rig.g, rig.port).run();
}

// The size of the archive the run will make of the database.
std::int64_t packedSize(const QByteArray& database) {
    QTemporaryDir dir;
    writeFile(dir.path() + "/medikant.mdb", database);
    QProcess rar;
    rar.setWorkingDirectory(dir.path());
    rar.start(archiverIn(programDir()), {"a", "arhiv", dir.path() + "/medikant.mdb"});
    rar.waitForFinished(60000);
    return QFileInfo(dir.path() + "/arhiv.rar").size();
}

TEST(RestorePoints, ThePreviousArchiveStaysAsItsGeneration) {
    for (const Target target : {Target::Zip, Target::Disk}) {
        SCOPED_TRACE(target == Target::Zip ? "stick" : "folder");
        Rig rig(target);
        Files before = arrangeRestorePoints(rig);
        // A restore point of the same minute is there already: the new one is told apart, nothing replaced.
        writeFile(rig.targetFile("arhiv-2026-12-11-1930.rar"), "of the same minute");
        before = targetFiles(rig);

        EXPECT_EQ(runArchive(rig), RunResult::Succeeded);

        Files after = targetFiles(rig);
        EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")).value("medikant.mdb"), kDatabase);
        after.remove("arhiv.rar");
        before.remove("arhiv.rar");
        before.insert("arhiv-2026-12-11-1930-2.rar", kPrevious);
        EXPECT_EQ(after, before);
        // Nothing is lost, so nothing is asked; no copy waits in the working folder.
        EXPECT_EQ(rig.boxes(), QStringList({"Q|Arhiviranje|Ali želite arhivirati podatke?",
                                            "I|Arhiviranje|Arhiviranje uspešno zaključeno"}));
        EXPECT_TRUE(QDir(rig.workFile({})).entryList(QDir::Files).filter(".rar").isEmpty());
    }
}

enum class Fault { PackingFails, CopyLost, TestFails, StopMidCopy, MediumPulled };

struct FaultCase {
    const char* name;
    Fault fault;
    RunResult result;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class RestorePointFaults : public ::testing::TestWithParam<FaultCase> {
  protected:
    void TearDown() override { clearStopRequest(); }
};

// Every failure after the previous archive became a generation puts it back as arhiv.rar: no generation is
// lost or doubled. A medium pulled meanwhile keeps it as the generation, and the box says so.
TEST_P(RestorePointFaults, ThePreviousArchiveIsArhivRarAgain) {
    const FaultCase c = GetParam();
    Rig rig(Target::Zip);
    const Files before = arrangeRestorePoints(rig);
    const QString drive = rig.port.drive;
    const QString generation = rig.targetFile(generationName("arhiv", kPreviousMade));
    auto pulled = std::make_shared<bool>(false);
    switch (c.fault) {
        case Fault::PackingFails:
            rig.removeArchiver();
            break;
        case Fault::CopyLost:
            rig.copyLost("arhiv.rar");
            break;
        case Fault::TestFails:
            rig.inst.processes.hook = [&rig](const Command& command) -> std::optional<int> {
                if (command.arguments.value(0) == "t" &&
                    command.arguments.value(2).startsWith(rig.port.location)) {
                    return 3;
                }
                return std::nullopt;
            };
            break;
        case Fault::StopMidCopy:
            rig.inst.fs.fault = [&rig](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                if (call.op == "copyFile" && call.path2 == rig.targetFile("arhiv.rar")) {
                    requestStop();
                }
                return std::nullopt;
            };
            break;
        case Fault::MediumPulled:
            // Pulled once the previous archive is a generation: the medium's file system is another one.
            rig.inst.fs.fault = [=](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                if (call.op == "rename" && call.path2 == generation) {
                    *pulled = true;
                }
                return std::nullopt;
            };
            rig.inst.fs.identityHook = [=](const QString& path, std::optional<FileIdentity> id) {
                if (*pulled && id && (path == drive || path.startsWith(drive + '/'))) {
                    id->device += 1000;
                }
                return id;
            };
            break;
    }

    EXPECT_EQ(runArchive(rig), c.result);

    Files expected = before;
    if (c.fault == Fault::MediumPulled) {
        expected.remove("arhiv.rar");
        expected.insert(generationName("arhiv", kPreviousMade), kPrevious);
        EXPECT_TRUE(
            rig.boxes().last().endsWith(" Prejšnji arhiv je ostal na mediju kot arhiv-2026-12-11-1930.rar."))
            << rig.boxes().last().toStdString();
        EXPECT_TRUE(rig.port.log.last().contains("medij ni več dosegljiv"))
            << rig.port.log.last().toStdString();
    }
    EXPECT_EQ(targetFiles(rig), expected);
    EXPECT_EQ(rig.inst.settings.get("Arhiv", "LOKACIJA"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RestorePointFaults,
    ::testing::Values(FaultCase{"PackingFails", Fault::PackingFails, RunResult::PackingFailed},
                      FaultCase{"CopyLost", Fault::CopyLost, RunResult::CopyFailed},
                      FaultCase{"TestFails", Fault::TestFails, RunResult::CopyFailed},
                      FaultCase{"StopMidCopy", Fault::StopMidCopy, RunResult::Stopped},
                      FaultCase{"MediumPulled", Fault::MediumPulled, RunResult::ErrorTrap}),
    [](const auto& info) { return std::string(info.param.name); });

// A medium whose space is what its files leave of its capacity.
void capacity(Rig& rig, std::int64_t bytes) {
    const QString folder = rig.port.location;
    rig.inst.drives.find(rig.port.drive)->freeSpace = [folder, bytes] {
        std::int64_t used = 0;
        for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
            used += f.size();
        }
        return bytes - used;
    };
}

// A full medium: the oldest restore points give way one by one, down to the previous archive alone; when even
// that is too much, the previous archive waits in the working folder until the new one is tested; only an
// archive that does not fit on the medium alone fails the run, with every archive left.
TEST(RestorePoints, AFullMediumLetsTheOldestGoFirst) {
    const std::int64_t size = packedSize(kDatabase);
    struct Case {
        const char* name;
        std::int64_t room;  // beside the new archive
        QStringList left;   // the target's files after the run
        RunResult result;
    };
    const std::int64_t previous = kPrevious.size();
    const std::int64_t older = 200000;
    const Case cases[] = {
        {"the oldest goes",
         previous + older + 1000,
         {"arhiv-2026-12-10-1930.rar", "arhiv-2026-12-11-1930.rar", "arhiv.rar"},
         RunResult::Succeeded},
        {"the previous alone stays",
         previous + 1000,
         {"arhiv-2026-12-11-1930.rar", "arhiv.rar"},
         RunResult::Succeeded},
        {"no restore point fits", 1000, {"arhiv.rar"}, RunResult::Succeeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Target::Zip);
        arrangeRestorePoints(rig);
        capacity(rig, size + c.room);

        EXPECT_EQ(runArchive(rig), c.result);

        EXPECT_EQ(targetFiles(rig).keys(), c.left);
        EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")).value("medikant.mdb"), kDatabase);
        EXPECT_TRUE(QDir(rig.workFile({})).entryList(QDir::Files).filter(".rar").isEmpty());
        if (c.left.size() == 1) {
            EXPECT_TRUE(rig.port.log.contains(
                "Na mediju ni prostora za obnovitvene točke: prejšnji arhiv čaka v mapi " +
                rig.g.workFolder() + ", dokler novi arhiv ni preverjen."))
                << rig.port.log.join('\n').toStdString();
        }
    }
    // Too small for the new archive alone: the run fails for want of space, every archive as it was.
    Rig rig(Target::Zip);
    const Files before = arrangeRestorePoints(rig);
    capacity(rig, size - 1);
    EXPECT_EQ(runArchive(rig), RunResult::NoSpace);
    EXPECT_EQ(rig.port.log.last(), "Na mediju ni dovolj prostora za shranjevanje arhiva!");
    EXPECT_EQ(targetFiles(rig), before);
    EXPECT_TRUE(QDir(rig.workFile({})).entryList(QDir::Files).filter(".rar").isEmpty());
}

// What the database must look like before it may become an archive: a real Access header of every version
// passes; anything else is refused before the target is touched.
TEST(RestorePoints, TheDatabaseIsLookedAtFirst) {
    QByteArray overwritten = kDatabase;
    overwritten.replace(0, 65536, randomBytes(65536, 3));
    const QByteArray onePage = accessDatabase({}).left(4096);
    struct Case {
        const char* name;
        QByteArray file;
        bool archived;
    };
    const Case cases[] = {
        {"Jet 3", accessDatabase(randomBytes(10000, 1), 0x00), true},
        {"Jet 4", accessDatabase(randomBytes(10000, 1), 0x01), true},
        {"ACE 12", accessDatabase(randomBytes(10000, 1), 0x02), true},
        {"ACE 16", accessDatabase(randomBytes(10000, 1), 0x06), true},
        {"an unknown version", accessDatabase(randomBytes(10000, 1), 0x07), false},
        {"random bytes", randomBytes(400000, 2), false},
        {"zeros", QByteArray(400000, '\0'), false},
        {"empty", QByteArray(), false},
        {"the first 64 KiB overwritten", overwritten, false},
        {"a header cut short", kDatabase.left(16), false},
        {"a single page", onePage, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Target::Zip);
        const Files before = arrangeRestorePoints(rig);
        rig.inst.writeDatabase(c.file);

        const RunResult result = runArchive(rig);

        if (c.archived) {
            EXPECT_EQ(result, RunResult::Succeeded) << rig.boxes().join('\n').toStdString();
            EXPECT_EQ(archiveMembers(rig.targetFile("arhiv.rar")).value("medikant.mdb"), c.file);
            continue;
        }
        const QString text =
            "Baza podatkov medikant.mdb ni videti kot zbirka podatkov Access (morda je poškodovana ali "
            "zašifrirana). "
            "Arhiviranje ni mogoče, prejšnji arhivi so ostali nespremenjeni. Pokličite podporo!";
        EXPECT_EQ(result, RunResult::DatabaseRefused);
        EXPECT_EQ(rig.port.log.last(), text);
        EXPECT_EQ(rig.boxes().last(), "E|Arhiviranje|" + text);
        EXPECT_EQ(rig.port.text2Value, "\r\n" + text);
        EXPECT_EQ(targetFiles(rig), before);
        EXPECT_TRUE(rig.inst.processes.commands.isEmpty());
    }
}

// A database that passes but looks unlike the last one archived (much smaller, or no longer compressible
// where it used to be): archived with a warning, and no restore point goes that night.
TEST(RestorePoints, ADoubtfulDatabaseLetsNoRestorePointGo) {
    struct Case {
        const char* name;
        QByteArray database;
        qint64 lastDatabase;
        qint64 lastArchive;
        bool doubtful;
    };
    QByteArray text;
    while (text.size() < 600000) {
        text += "PACIENT;Novak;Janez;1970-01-01;Ljubljana\n";
    }
    const Case cases[] = {
        {"as the last one", accessDatabase(text), 620000, 30000, false},
        {"less than half", accessDatabase(text), 2000000, 100000, true},
        {"no longer compressible", kDatabase, 610000, 40000, true},
        {"never compressible", kDatabase, 610000, 600000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Target::Zip);
        arrangeRestorePoints(rig);
        rig.inst.settings.values["Arhiv/Hrani"] = "1D";  // would let both older restore points go
        rig.inst.settings.values["Arhiv/VelikostBaze"] = QString::number(c.lastDatabase);
        rig.inst.settings.values["Arhiv/VelikostArhiva"] = QString::number(c.lastArchive);
        rig.inst.writeDatabase(c.database);

        const RunResult result = runArchive(rig);

        EXPECT_EQ(result, c.doubtful ? RunResult::Doubtful : RunResult::Succeeded);
        EXPECT_EQ(targetFiles(rig).size(), c.doubtful ? 4 : 3);
        EXPECT_EQ(rig.boxes().last().startsWith(
                      "W|Arhiviranje|Arhiv je izdelan, vendar baza podatkov ni videti kot "
                      "običajno ("),
                  c.doubtful)
            << rig.boxes().last().toStdString();
        EXPECT_EQ(rig.inst.settings.get("Arhiv", "VelikostBaze"), QString::number(c.database.size()));
    }
}

}  // namespace
}  // namespace ma::test
