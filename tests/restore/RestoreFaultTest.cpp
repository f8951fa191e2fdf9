// A fault in any one file operation of a restore: the database is never lost and the archive never touched.
#include <gtest/gtest.h>

#include <QDir>

#include "RestoreWorld.h"

namespace ma::test {
namespace {

// A restore that touches everything: an open database with earlier safety copies, an archive with a lock
// file, a leftover of an earlier run in the working folder and no archiver there yet.
void arrangeFullRestore(RestoreWorld& w) {
    w.inst.writeDatabase(w.original, true);
    writeFile(w.db("medikant.old"), "earlier old");
    writeFile(w.db("medikant.lld"), "earlier lld");
    w.makeArchive({{"medikant.mdb", w.archived}, {"medikant.ldb", w.archivedLock}});
    writeFile(w.work("medikant.mdb"), "stale database");
}

// Fails the call with this index among all calls of the file system, counting from now.
FaultyFileSystem::Fault failCall(int index) {
    auto seen = std::make_shared<int>(0);
    return [seen, index](const FaultyFileSystem::Call&) -> std::optional<FsError> {
        if ((*seen)++ == index) {
            return FsError{5, QStringLiteral("Injected failure")};
        }
        return std::nullopt;
    };
}

TEST(RestoreFaults, AFailureInAnyFileOperationKeepsTheDatabaseAndTheArchive) {
    QList<FaultyFileSystem::Call> calls;
    {
        RestoreWorld clean;
        arrangeFullRestore(clean);
        clean.inst.fs.clearCalls();
        clean.run();
        ASSERT_EQ(readFile(clean.db("medikant.mdb")), clean.archived);
        ASSERT_EQ(readFile(clean.db("medikant.ldb")), clean.archivedLock);
        calls = clean.inst.fs.calls();
    }
    ASSERT_GT(calls.size(), 20);
    const QString cwd = QDir::currentPath();

    for (int i = 0; i < calls.size(); ++i) {
        const auto& failing = calls[i];
        SCOPED_TRACE(QStringLiteral("call %1: %2 %3 %4")
                         .arg(i)
                         .arg(failing.op, failing.path.section('/', -2), failing.path2.section('/', -2))
                         .toStdString());
        RestoreWorld w;
        arrangeFullRestore(w);
        const auto target = w.targetState();
        w.inst.fs.fault = failCall(i);

        w.run();

        // The database stands under its own name: the original one, or the restored one with the
        // original kept as medikant.old.
        const Contents db = w.databaseContents();
        if (!db.contains("medikant.mdb")) {
            ADD_FAILURE() << "no medikant.mdb; the database folder holds "
                          << db.keys().join(' ').toStdString();
            continue;
        }
        if (db["medikant.mdb"] == w.original) {
            EXPECT_EQ(db.value("medikant.ldb"), "lock");
            EXPECT_TRUE(!db.contains("medikant.old") || db["medikant.old"] == "earlier old");
            EXPECT_TRUE(!db.contains("medikant.lld") || db["medikant.lld"] == "earlier lld");
            EXPECT_FALSE(w.boxes().last().startsWith("Information"));
        } else {
            EXPECT_EQ(db["medikant.mdb"], w.archived);
            EXPECT_EQ(db.value("medikant.old"), w.original);
            EXPECT_EQ(db.value("medikant.lld"), "lock");
            EXPECT_NE(db.value("medikant.ldb"), "lock");
        }
        EXPECT_EQ(w.targetState(), target);

        // One ending, and the window idle again.
        EXPECT_EQ(w.port.uraHistory, QList<bool>({false, true}));
        EXPECT_FALSE(w.port.busyNow);
        EXPECT_NE(w.port.text2Value, "\r\nObnavljanje baze podatkov");
        const QString last = w.boxes().last();
        EXPECT_TRUE(last.startsWith("Error") || last.startsWith("Information")) << last.toStdString();
        EXPECT_EQ(QDir::currentPath(), cwd);
    }
}

}  // namespace
}  // namespace ma::test
