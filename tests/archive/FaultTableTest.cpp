// Every file operation of an archive run made to fail in turn. Whatever fails, the target holds its previous
// archive or the new one, never neither, and what is left in the working folders does no harm: the next run
// succeeds.
#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>
#include <QFile>

#include "ArchiveRig.h"
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveRip.h"

namespace ma::test {
namespace {

const QByteArray kPrevious = "the previous archive";
const QByteArray kDatabase = accessDatabase(QByteArray(50000, 'd'));
// The TAPE block at the start of each backup of the sqlcmd stand-in, as SQL Server's own backups begin.
const QByteArray kTape = QByteArray("TAPE") + QByteArray(508, '\0');
// The trap's words for a medium that has gone.
const QString kGone = "medij ni več dosegljiv (odstranjen ali odklopljen med arhiviranjem)!";

struct RunCase {
    const char* name;
    QString baza;
    QString archive;  // the archive's file name on the target
    QString title;
    QString trapPrefix;
    void (*prepare)(Rig&);
    void (*run)(Rig&);
    QMap<QString, QByteArray> (*expected)();
};

void PrintTo(const RunCase& r, std::ostream* os) {
    *os << r.name;
}

void prepareAccess(Rig& rig) {
    rig.inst.writeDatabase(kDatabase, true);
}

void prepareRip(Rig& rig) {
    writeFile(rig.databaseFile("arhivRIP/a.rip"), "a");
    writeFile(rig.databaseFile("arhivRIP/b.rip"), "b");
}

void prepareSql(Rig& rig) {
    rig.g.sqlServer = "SRV";
    writeFile(rig.databaseFile("backup_script.sql"),
              "SET @BackupDirectory = 'C:\\Medikant\\'\r\nDECLARE Database_CURSOR CURSOR\r\n");
    writeFile(rig.databaseFile("stale.bak"), "stale");
}

void runDatabase(Rig& rig) {
    Services services = rig.services();
    ArchiveDatabase(services, rig.g, rig.port).run();
}

void runRip(Rig& rig) {
    Services services = rig.services();
    ArchiveRip(services, rig.g, rig.port).run();
}

class ArchiveFaultTable : public ::testing::TestWithParam<RunCase> {
  protected:
    void SetUp() override {
        if (GetParam().baza == kBazaSql) {
            SKIP_WITHOUT_SQLCMD_STAND_IN();
        }
    }
    // The box a run ends with when the call fails: a failed safety copy, a previous archive the target keeps
    // and a copy the target refuses have endings of their own; any other failure is the error trap's.
    QString endingOf(const Rig& rig, const FaultyFileSystem::Call& failing) const {
        const RunCase& r = GetParam();
        const bool rip = r.archive == "arhivRIP.rar";
        if (failing.op == "copyFile" && failing.path2 == rig.safetyFile(r.archive)) {
            return QString(rip ? "E|ArhiviranjeRIP|" : "E|Arhiviranje|") +
                   "Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!";
        }
        if (failing.op == "removeFile" && failing.path == rig.targetFile(r.archive)) {
            return "E|" + r.title + '|' +
                   (rip ? "Napaka pri brisanju starega RIP arhiva!" : "Napaka pri brisanju starega arhiva!");
        }
        if (failing.op == "copyFile" && failing.path2 == rig.targetFile(r.archive)) {
            return "E|" + r.title + '|' +
                   (rip ? "Napaka pri izdelavi arhiva RIP!" : "Napaka pri izdelavi arhiva!");
        }
        return "E|" + r.title + '|' + r.trapPrefix + "5 - Injected failure";
    }

    // A rig with a previous archive and leftovers of the older format on the target.
    std::unique_ptr<Rig> makeRig() {
        const RunCase& r = GetParam();
        auto rig = std::make_unique<Rig>(Rig::Target::Zip, r.baza);
        r.prepare(*rig);
        writeFile(rig->targetFile(r.archive), kPrevious);
        writeFile(rig->targetFile(QString(r.archive).replace(".rar", ".arj")), "old format");
        return rig;
    }
    SqlcmdOnPath sqlcmd;
};

TEST_P(ArchiveFaultTable, TargetNeverLosesItsArchive) {
    const RunCase& r = GetParam();
    QList<FaultyFileSystem::Call> calls;
    {
        auto rig = makeRig();
        r.run(*rig);
        ASSERT_EQ(archiveMembers(rig->targetFile(r.archive)), r.expected());
        calls = rig->inst.fs.calls();
    }
    ASSERT_GT(calls.size(), 20);

    for (int index = 0; index < calls.size(); ++index) {
        const FaultyFileSystem::Call& failing = calls.at(index);
        SCOPED_TRACE(QString("call %1: %2 %3 %4")
                         .arg(index)
                         .arg(failing.op, failing.path, failing.path2)
                         .toStdString());
        auto rig = makeRig();
        auto seen = std::make_shared<int>(0);
        rig->inst.fs.fault = [seen, index](const FaultyFileSystem::Call&) -> std::optional<FsError> {
            if ((*seen)++ == index) {
                return FsError{5, "Injected failure"};
            }
            return std::nullopt;
        };

        r.run(*rig);

        ASSERT_EQ(rig->inst.fs.calls().at(index).op, failing.op);
        ASSERT_FALSE(rig->boxes().isEmpty());
        EXPECT_EQ(rig->boxes().last(), endingOf(*rig, rig->inst.fs.calls().at(index)));
        const QByteArray onTarget = readFile(rig->targetFile(r.archive));
        const bool previous = onTarget == kPrevious;
        const bool fresh = !previous && archiveMembers(rig->targetFile(r.archive)) == r.expected();
        EXPECT_TRUE(previous || fresh)
            << "the target holds " << onTarget.size() << " bytes of something else";

        // Whatever was left behind, the next run goes through and leaves no working files.
        rig->inst.fs.fault = nullptr;
        rig->inst.prompts.boxes.clear();
        rig->port.ura = true;
        r.run(*rig);
        EXPECT_TRUE(rig->boxes().last().startsWith("I|")) << rig->boxes().join('\n').toStdString();
        EXPECT_EQ(archiveMembers(rig->targetFile(r.archive)), r.expected());
        EXPECT_FALSE(QFile::exists(rig->programFile(r.archive)));
        EXPECT_FALSE(QFile::exists(rig->safetyFile(r.archive)));
    }
}

// The medium pulled or unmounted after each step from the safety copy on: its mount point is then an empty
// folder of the system disk (here: the same folder, reported on another device), or the drive is gone from
// the list. The run never reports success, never stores the target, and the previous archive is on the
// target or waits as the safety copy in the working folder.
TEST_P(ArchiveFaultTable, AMediumPulledMidwayIsNeverWrittenToAndKeepsThePreviousArchive) {
    const RunCase& r = GetParam();
    // The steps of an undisturbed run: from its safety copy up to its last look at the target.
    QList<FaultyFileSystem::Call> calls;
    {
        auto rig = makeRig();
        r.run(*rig);
        ASSERT_TRUE(rig->boxes().last().startsWith("I|"));
        calls = rig->inst.fs.calls();
    }
    const auto isSafetyCopy = [&](const FaultyFileSystem::Call& c) {
        return c.op == "copyFile" && c.path2.contains("/arhiv/" + r.archive.chopped(4) + " (");
    };
    qsizetype first = 0;
    while (first < calls.size() && !isSafetyCopy(calls[first])) {
        ++first;
    }
    qsizetype last = calls.size() - 1;
    while (last > first && calls[last].op != "identity") {
        --last;
    }
    ASSERT_LT(first, last);

    for (const bool driveGone : {false, true}) {
        for (qsizetype after = first; after < last; ++after) {
            if (!calls[after].mutates && after != first) {
                continue;
            }
            SCOPED_TRACE(QString("%1 after call %2: %3 %4")
                             .arg(driveGone ? "drive gone" : "another file system")
                             .arg(after)
                             .arg(calls[after].op, calls[after].path)
                             .toStdString());
            auto rig = makeRig();
            const QString drive = rig->port.drive;
            auto seen = std::make_shared<qsizetype>(0);
            auto pulled = std::make_shared<bool>(false);
            rig->inst.fs.fault = [=, &rig](const FaultyFileSystem::Call&) -> std::optional<FsError> {
                if ((*seen)++ == after + 1 && !*pulled) {
                    *pulled = true;
                    if (driveGone) {
                        rig->inst.drives.drives.removeIf(
                            [&](const FakeDrives::Drive& d) { return d.name == drive; });
                    }
                }
                return std::nullopt;
            };
            rig->inst.fs.identityHook = [=](const QString& path, std::optional<FileIdentity> id) {
                if (*pulled && !driveGone && id && (path == drive || path.startsWith(drive + '/'))) {
                    id->device += 1000;
                }
                return id;
            };

            r.run(*rig);

            EXPECT_TRUE(*pulled);
            for (const QString& box : rig->boxes()) {
                EXPECT_FALSE(box.startsWith("I|")) << box.toStdString();
            }
            EXPECT_EQ(rig->inst.settings.writes, 0);
            EXPECT_TRUE(readFile(rig->targetFile(r.archive)) == kPrevious ||
                        readFile(rig->safetyFile(r.archive)) == kPrevious);
        }
    }
}

// What the run pins is two things, the mount it writes to and the target folder on it: either one found on
// another file system after the safety copy (the folder's own file system unmounted, or the drive's) is a
// target that is gone.
TEST_P(ArchiveFaultTable, EitherPinnedIdentityAloneOnAnotherFileSystemStopsTheRun) {
    const RunCase& r = GetParam();
    for (const bool mountAlone : {true, false}) {
        SCOPED_TRACE(mountAlone ? "the mount alone" : "the folder alone");
        Rig rig(Rig::Target::Disk, r.baza);
        r.prepare(rig);
        writeFile(rig.targetFile(r.archive), kPrevious);
        const QString moved = mountAlone ? rig.port.drive : rig.port.location;
        auto safetyCopied = std::make_shared<bool>(false);
        rig.inst.fs.fault = [=, &rig](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
            if (call.op == "copyFile" && call.path2 == rig.safetyFile(r.archive)) {
                *safetyCopied = true;
            }
            return std::nullopt;
        };
        rig.inst.fs.identityHook = [=](const QString& path, std::optional<FileIdentity> id) {
            if (*safetyCopied && id && path == moved) {
                id->device += 1000;
            }
            return id;
        };

        r.run(rig);

        ASSERT_TRUE(*safetyCopied);
        EXPECT_EQ(rig.boxes().last(), "E|" + r.title + '|' + r.trapPrefix + kGone);
        EXPECT_EQ(readFile(rig.targetFile(r.archive)), kPrevious);
        EXPECT_EQ(rig.inst.settings.writes, 0);
    }
}

// The stick pulled in the middle of the copy to it: the copy fails with what the file system says then (its
// folder is gone), and the box names the cause the user can act on, a device that is no longer there.
TEST_P(ArchiveFaultTable, ACopyCutShortByAPulledMediumSaysTheDeviceIsGone) {
    const RunCase& r = GetParam();
    auto rig = makeRig();
    const QString target = rig->targetFile(r.archive);
    const QString drive = rig->port.drive;
    auto pulled = std::make_shared<bool>(false);
    rig->inst.fs.fault = [=](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        if (call.op == "copyFile" && call.path2 == target && !*pulled) {
            *pulled = true;
            return FsError{ENOENT, "No such file or directory"};
        }
        return std::nullopt;
    };
    rig->inst.fs.identityHook = [=](const QString& path, std::optional<FileIdentity> id) {
        if (*pulled && id && (path == drive || path.startsWith(drive + '/'))) {
            id->device += 1000;
        }
        return id;
    };

    r.run(*rig);

    ASSERT_TRUE(*pulled);
    // Said in words, with where the previous archive now waits.
    EXPECT_EQ(rig->boxes().last(), "E|" + r.title + '|' + r.trapPrefix + kGone +
                                       " Prejšnji arhiv je shranjen v mapi " + rig->g.workFolder() + " kot " +
                                       QFileInfo(rig->safetyFile(r.archive)).fileName() + '.');
    EXPECT_EQ(readFile(rig->safetyFile(r.archive)), kPrevious);
    EXPECT_EQ(rig->inst.settings.writes, 0);
}

// The copy on the target is damaged after it was written (a medium that lost a byte): the test finds it, the
// copy goes, and the previous archive comes back.
TEST_P(ArchiveFaultTable, ACopyDamagedOnTheTargetIsCaughtByTheTest) {
    const RunCase& r = GetParam();
    auto rig = makeRig();
    const QString target = rig->targetFile(r.archive);
    auto copied = std::make_shared<bool>(false);
    rig->inst.fs.fault = [=](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        if (call.op == "copyFile" && call.path2 == target) {
            *copied = true;
        } else if (*copied && call.op == "identity") {
            *copied = false;
            QFile f(target);
            if (f.open(QIODevice::ReadWrite)) {
                f.seek(f.size() / 2);
                const char byte = f.peek(1).at(0);
                f.write(QByteArray(1, char(byte ^ 0x5a)));
            }
        }
        return std::nullopt;
    };

    r.run(*rig);

    const QString failed =
        r.archive == "arhiv.rar" ? "Napaka pri izdelavi arhiva!" : "Napaka pri izdelavi arhiva RIP!";
    EXPECT_EQ(rig->port.log.last(), failed);
    EXPECT_EQ(rig->boxes().last(), "E|" + r.title + '|' + failed);
    EXPECT_TRUE(rig->port.text2Value.endsWith(failed + " Arhiviranje ni mogoče!"));
    EXPECT_EQ(readFile(target), kPrevious);
    EXPECT_FALSE(QFile::exists(rig->safetyFile(r.archive)));
    EXPECT_FALSE(QFile::exists(rig->programFile(r.archive)));
    EXPECT_EQ(rig->inst.settings.writes, 0);
}

// Links planted where the run writes: in the working folder (as the safety copy's name), in the program
// folder (as the new archive's name) and on the target. Each is replaced or removed itself; what it points at
// is never written.
TEST_P(ArchiveFaultTable, LinksWhereTheRunWritesAreNeverFollowed) {
    const RunCase& r = GetParam();
    auto rig = makeRig();
    const QString victim = rig->inst.root.path() + "/tuje.dat";
    writeFile(victim, "NOT YOURS");
    QDir().mkpath(rig->g.workFolder());
    makeLink(victim, rig->safetyFile(r.archive));
    makeLink(victim, rig->programFile(r.archive));
    QFile::remove(rig->targetFile(r.archive));
    makeLink(victim, rig->targetFile(r.archive));

    r.run(*rig);

    EXPECT_EQ(readFile(victim), "NOT YOURS");
    EXPECT_TRUE(rig->boxes().last().startsWith("I|")) << rig->boxes().join('\n').toStdString();
    EXPECT_EQ(archiveMembers(rig->targetFile(r.archive)), r.expected());
}

// A hard-disk target that is the program folder (where the new archive is packed) or the working folder
// (where the safety copy goes): the archive on the target and the run's own file are one file. The run may
// fail, but it never reports success without an archive, and the previous archive stays.
TEST_P(ArchiveFaultTable, TargetThatIsTheRunsOwnFolderKeepsItsArchive) {
    const RunCase& r = GetParam();
    for (const bool workFolder : {false, true}) {
        SCOPED_TRACE(workFolder ? "working folder" : "program folder");
        Rig rig(Rig::Target::Disk, r.baza);
        r.prepare(rig);
        rig.port.location = workFolder ? rig.g.workFolder() : rig.g.programFolder;
        QDir().mkpath(rig.port.location);
        writeFile(rig.targetFile(r.archive), kPrevious);

        r.run(rig);

        ASSERT_FALSE(rig.boxes().isEmpty());
        if (rig.boxes().last().startsWith("I|")) {
            EXPECT_EQ(archiveMembers(rig.targetFile(r.archive)), r.expected());
        } else {
            EXPECT_EQ(readFile(rig.targetFile(r.archive)), kPrevious) << rig.boxes().last().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ArchiveFaultTable,
    ::testing::Values(
        RunCase{"Access", kBazaAccess, "arhiv.rar", "Arhiviranje",
                "Napaka pri izdelavi arhiva: ", prepareAccess, runDatabase,
                [] {
                    return QMap<QString, QByteArray>{{"medikant.mdb", kDatabase}, {"medikant.ldb", "lock"}};
                }},
        RunCase{"SqlServer", kBazaSql, "arhiv.rar", "Arhiviranje", "Napaka pri izdelavi arhiva: ", prepareSql,
                runDatabase,
                [] {
                    return QMap<QString, QByteArray>{
                        {"Medikant.bak", kTape + "backup Medikant.bak of SRV by medikant\n"},
                        {"MedikantLog.bak", kTape + "backup MedikantLog.bak of SRV by medikant\n"}};
                }},
        RunCase{"Rip", kBazaAccess, "arhivRIP.rar", "Arhiviranje RIP",
                "Napaka pri izdelavi arhiva RIP: ", prepareRip, runRip,
                [] {
                    return QMap<QString, QByteArray>{{"a.rip", "a"}, {"b.rip", "b"}};
                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ma::test
