// The restore never deletes the last copy of the database: medikant.old gives up its name only to a
// medikant.mdb that takes it, and every failure has the database back under its own name before its box
// is shown.
#include <gtest/gtest.h>

#include <QDir>

#include "RestoreWorld.h"

namespace ma::test {
namespace {

enum class Fault { None, StagingFails, ExtractionFails, MoveFails };

struct LastCopyCase {
    const char* name;
    bool liveDatabase;  // false: only medikant.old stands, as a restore killed during extraction left it
    Fault fault;
};

void PrintTo(const LastCopyCase& c, std::ostream* os) {
    *os << c.name;
}

class LastCopy : public ::testing::TestWithParam<LastCopyCase> {};

TEST_P(LastCopy, TheDatabaseIsNeverLostAndIsBackBeforeTheBox) {
    const LastCopyCase c = GetParam();
    RestoreWorld w;
    const QByteArray olderOld = RestoreWorld::databaseBytes("EARLIER", 30000);
    if (c.liveDatabase) {
        writeFile(w.db("medikant.old"), olderOld);
    } else {
        // The newest database of the practice stands only under its safety name.
        QFile::remove(w.db("medikant.mdb"));
        writeFile(w.db("medikant.old"), w.original);
    }
    switch (c.fault) {
        case Fault::None:
            break;
        case Fault::StagingFails:
            w.inst.fs.fault = [](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                if (call.op == "copyFile" && call.path2.contains("/obnova-")) {
                    return FsError{28, "No space left on device"};
                }
                return std::nullopt;
            };
            break;
        case Fault::ExtractionFails:
            w.inst.processes.hook = [](const Command& command) -> std::optional<int> {
                if (command.arguments.value(0) == "e") {
                    return 3;
                }
                return std::nullopt;
            };
            break;
        case Fault::MoveFails:
            w.inst.fs.fault = [](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
                if ((call.op == "rename" || call.op == "copyFile") && call.path.contains("/obnova-") &&
                    call.path.endsWith("medikant.mdb")) {
                    return FsError{5, "Input/output error"};
                }
                return std::nullopt;
            };
            break;
    }
    // What the database folder holds while the error box waits for the user (the power may go then).
    std::optional<Contents> atTheBox;
    w.inst.prompts.onShow = [&](const ScriptedPrompts::Box& box) {
        if (box.kind == BoxKind::Error) {
            atTheBox = w.databaseContents();
        }
    };

    w.run();

    const Contents db = w.databaseContents();
    if (c.fault == Fault::None) {
        EXPECT_EQ(db.value("medikant.mdb"), w.archived);
        // The database that stood before keeps the safety name; one that stood there alone stays untouched.
        EXPECT_EQ(db.value("medikant.old"), w.original);
        EXPECT_FALSE(atTheBox.has_value()) << w.boxes().join('\n').toStdString();
        return;
    }
    ASSERT_TRUE(atTheBox.has_value()) << w.boxes().join('\n').toStdString();
    const Contents expected =
        c.liveDatabase ? Contents{{"medikant.mdb", w.original}} : Contents{{"medikant.old", w.original}};
    EXPECT_EQ(*atTheBox, expected);
    EXPECT_EQ(db, expected);
    EXPECT_TRUE(w.workFolders().isEmpty()) << w.workFolders().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, LastCopy,
                         ::testing::Values(LastCopyCase{"OnlyOldRestored", false, Fault::None},
                                           LastCopyCase{"OnlyOldStagingFails", false, Fault::StagingFails},
                                           LastCopyCase{"OnlyOldExtractionFails", false,
                                                        Fault::ExtractionFails},
                                           LastCopyCase{"OnlyOldMoveFails", false, Fault::MoveFails},
                                           LastCopyCase{"LiveStagingFails", true, Fault::StagingFails},
                                           LastCopyCase{"LiveExtractionFails", true, Fault::ExtractionFails},
                                           LastCopyCase{"LiveMoveFails", true, Fault::MoveFails}),
                         [](const auto& info) { return std::string(info.param.name); });

// A restore killed during extraction, then one from an archive whose extraction fails, then one that
// succeeds: the database that stood only as medikant.old survives all of it, byte for byte, and the log says
// why it was left alone.
TEST(LastCopyAfterAKilledRestore, SurvivesAFailedAndASuccessfulRestore) {
    RestoreWorld w;
    QFile::remove(w.db("medikant.mdb"));
    writeFile(w.db("medikant.old"), w.original);
    w.inst.processes.hook = [](const Command& command) -> std::optional<int> {
        return command.arguments.value(0) == "e" ? std::optional<int>(2) : std::nullopt;
    };
    w.run();
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.old", w.original}}));
    EXPECT_EQ(w.boxes().last(),
              "Error | Obnavljanje | Napaka pri odpiranju arhiva! Obnovitev podatkov ni mogoča!");

    w.inst.processes.hook = nullptr;
    w.port.gesloScript = {RestoreWorld::code()};
    w.run();
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}}));
    EXPECT_TRUE(
        w.port.log.contains("V mapi baze ni baze medikant.mdb, zato ostane medikant.old nedotaknjen."))
        << w.port.log.join('\n').toStdString();
}

// An older archiver wrote the names in capitals: the database and its lock file come back under their own
// lower-case names.
TEST(RestoreNames, ADatabaseArchivedInCapitalsIsPlacedUnderItsOwnName) {
    RestoreWorld w;
    w.makeArchive({{"MEDIKANT.MDB", w.archived}, {"Medikant.Ldb", w.archivedLock}});

    w.run();

    EXPECT_EQ(w.boxes().last(), "Information | Obnavljanje | Obnavljanje baze iz arhiva " + w.archiveDate +
                                    " uspešno zaključeno");
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.archived},
                                              {"medikant.ldb", w.archivedLock},
                                              {"medikant.old", w.original}}));
}

}  // namespace
}  // namespace ma::test
