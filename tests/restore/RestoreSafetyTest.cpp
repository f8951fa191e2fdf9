// A restore that an archive cannot turn against the practice: nothing from the archive but the database
// reaches the disk, nothing from it is run, an archive too large for the disk is refused, and what a
// workstation writes meanwhile is never overwritten.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "RestoreWorld.h"

namespace ma::test {
namespace {

TEST(RestoreSafety, OnlyTheDatabaseLeavesAHostileArchiveAndNothingOfItRuns) {
    RestoreWorld w;
    const QString marker = w.inst.root.path() + "/RAN";
    Contents members{{"medikant.mdb", w.archived},
                     // Run by anyone who executes it: it leaves a marker.
                     {"rar", "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n"},
                     {"medikant.old", "not from the archive"}};
    for (int i = 0; i < 50; ++i) {
        members.insert(QStringLiteral("dodatek%1.exe").arg(i), QByteArray(1000, char('a' + i % 26)));
    }
    w.makeArchive(members);

    w.run();
    // A second restore: a planted archiver would be run by this one if the first had left it anywhere.
    w.port.gesloScript = {RestoreWorld::code()};
    w.run();

    EXPECT_EQ(w.boxes().last(), "Information | Obnavljanje | Obnavljanje baze iz arhiva " + w.archiveDate +
                                    " uspešno zaključeno");
    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
    EXPECT_EQ(w.databaseContents().keys(), QStringList({"medikant.mdb", "medikant.old"}));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(w.workContents().isEmpty()) << w.workContents().keys().join(' ').toStdString();
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
    for (const Command& command : w.inst.processes.commands) {
        EXPECT_EQ(slashes(command.program), archiverIn(w.inst.programFolder));
    }
}

TEST(RestoreSafety, AnArchiveThatDoesNotFitIsRefusedAndTheDatabaseStays) {
    if (!FileSizeLimit::reachesChildren()) {
        GTEST_SKIP() << "the archiver cannot be held to a size limit here";
    }
    RestoreWorld w;
    // Four megabytes that pack into a few kilobytes: the disk takes the archive but not what it unpacks to.
    const QByteArray big = RestoreWorld::databaseBytes("ZIPBOMB", 4 << 20);
    w.makeArchive({{"medikant.mdb", big}});
    {
        FileSizeLimit full(1 << 20);
        w.run();
    }

    EXPECT_EQ(w.boxes().last(),
              "Error | Obnavljanje | Napaka pri odpiranju arhiva! Obnovitev podatkov ni mogoča!");
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.original}}));
    EXPECT_TRUE(w.workContents().isEmpty());
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
}

TEST(RestoreSafety, ALockFileAWorkstationMakesMeanwhileIsNeverOverwritten) {
    RestoreWorld w;
    w.inst.writeDatabase(w.original, true);
    w.makeArchive({{"medikant.mdb", w.archived}, {"medikant.ldb", w.archivedLock}});
    // Right after the safety renames, a workstation opens the database again and makes its lock file.
    const QString lock = w.db("medikant.ldb");
    w.inst.fs.fault = [lock](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        if (call.op == "createPrivateFolder") {
            writeFile(lock, "a workstation's lock");
        }
        return std::nullopt;
    };

    w.run();

    EXPECT_EQ(readFile(lock), "a workstation's lock");
    // The restored database stands, the replaced one is kept, and the run does not call that a success.
    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
    EXPECT_EQ(readFile(w.db("medikant.old")), w.original);
    EXPECT_FALSE(w.boxes().last().startsWith("Information"));
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(" ").toStdString();
}

TEST(RestoreSafety, ADatabaseArchivedReadOnlyComesBackWritable) {
    RestoreWorld w;
    // The Windows archiver keeps a file's read-only attribute: the extracted database comes out read-only.
    QtProcessRunner real;
    w.inst.processes.hook = [&real](const Command& c) -> std::optional<int> {
        const int status = real.run(c);
        QFile::setPermissions(c.workingDirectory + "/medikant.mdb", QFile::ReadOwner | QFile::ReadGroup);
        return status;
    };

    w.run();

    EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
    EXPECT_TRUE(QFile::permissions(w.db("medikant.mdb")) & QFile::WriteOwner);
}

// The restored database is the practice's only copy: it and its folder are on the disk before success is
// told, not when the system gets round to it.
TEST(RestoreSafety, TheRestoredDatabaseIsOnTheDiskBeforeTheSuccessBox) {
    RestoreWorld w;
    w.makeArchive();
    qsizetype callsAtSuccess = -1;
    w.inst.prompts.onShow = [&](const ScriptedPrompts::Box& box) {
        if (box.kind == BoxKind::Information) {
            callsAtSuccess = w.inst.fs.calls().size();
        }
    };

    w.run();

    ASSERT_GE(callsAtSuccess, 0) << w.boxes().join('\n').toStdString();
    const QList<FaultyFileSystem::Call> before = w.inst.fs.calls().mid(0, callsAtSuccess);
    const auto synced = [&](const QString& path) {
        return std::any_of(before.cbegin(), before.cend(), [&](const FaultyFileSystem::Call& c) {
            return c.op == "syncToDisk" && c.path == path;
        });
    };
    EXPECT_TRUE(synced(w.db("medikant.mdb")));
    EXPECT_TRUE(synced(w.db("medikant.old")));
    EXPECT_TRUE(synced(w.inst.databaseFolder));
}

}  // namespace
}  // namespace ma::test
