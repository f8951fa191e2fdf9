// Every command line as data: program, arguments, working folder and environment.
#include <gtest/gtest.h>

#include "Doubles.h"
#include "archive/ArchiveRun.h"
#include "archive/Commands.h"

namespace ma::test {
namespace {

// Globals with folders holding spaces, a semicolon, quotes and non-ASCII letters, plus a server
// name with a backslash and a space. If a builder joined or quoted these into a single command
// string, the expected arguments would come out changed.
Globals odd() {
    Globals g;
    g.programFolder = QStringLiteral("/opt/Medi kant; 'č'");
    g.databaseFolder = QStringLiteral("/srv/Baza \"ž\"");
    g.sqlServer = QStringLiteral("SRV\\SQL EXPRESS");
    return g;
}

// One row per builder. build turns Globals into a Command, and the expected program, arguments and
// working folder are written with forward slashes.
struct CommandCase {
    const char* name;
    Command (*build)(const Globals&);
    QString program;
    QStringList arguments;
    QString workingDirectory;
};

// Lets GoogleTest name a failing row by name instead of dumping its fields.
void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveCommandTable : public ::testing::TestWithParam<CommandCase> {};

// Each builder must keep the program, each argument and the working folder as separate values, and
// must set no environment.
TEST_P(ArchiveCommandTable, ProgramArgumentsAndFolderAreSeparate) {
    const CommandCase& c = GetParam();
    const Command command = c.build(odd());
    // Names are joined with the system's separator; the table writes slashes.
    EXPECT_EQ(slashes(command.program), c.program);
    EXPECT_EQ(slashes(command.arguments), c.arguments);
    EXPECT_EQ(slashes(command.workingDirectory), c.workingDirectory);
    // Archiver commands carry nothing in the environment. Only the sqlcmd command uses it.
    EXPECT_TRUE(command.environment.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Archiver, ArchiveCommandTable,
    ::testing::Values(
        CommandCase{"AccessWithLock",
                    [](const Globals& g) { return accessPackCommand(g, true); },
                    archiverIn("/opt/Medi kant; 'č'"),
                    {"a", "arhiv", "/srv/Baza \"ž\"/medikant.ldb", "/srv/Baza \"ž\"/medikant.mdb"},
                    "/opt/Medi kant; 'č'"},
        CommandCase{"AccessAlone",
                    [](const Globals& g) { return accessPackCommand(g, false); },
                    archiverIn("/opt/Medi kant; 'č'"),
                    {"a", "arhiv", "/srv/Baza \"ž\"/medikant.mdb"},
                    "/opt/Medi kant; 'č'"},
        CommandCase{"SqlPack",
                    &sqlPackCommand,
                    archiverIn("/opt/Medi kant; 'č'"),
                    {"a", "arhiv", "/opt/Medi kant; 'č'/*.bak"},
                    "/opt/Medi kant; 'č'"},
        CommandCase{"Rip",
                    &ripPackCommand,
                    archiverIn("/opt/Medi kant; 'č'"),
                    {"a", "arhivRIP", "/srv/Baza \"ž\"/arhivRIP/*.*"},
                    "/opt/Medi kant; 'č'"},
        CommandCase{"Test",
                    [](const Globals& g) { return testCommand(g, "/media/USB 1/arhiv.rar"); },
                    archiverIn("/opt/Medi kant; 'č'"),
                    {"t", "-y", "/media/USB 1/arhiv.rar"},
                    "/opt/Medi kant; 'č'"},
        // The archiver of the program folder, never a copy in the working folder; only the
        // two members the restore needs.
        CommandCase{
            "Extract",
            [](const Globals& g) { return extractCommand(g, g.workFolder() + "/obnova-x"); },
            archiverIn("/opt/Medi kant; 'č'"),
            {"e", "-y", "/opt/Medi kant; 'č'/arhiv/obnova-x/arhiv.rar", "medikant.mdb", "medikant.ldb"},
            "/opt/Medi kant; 'č'/arhiv/obnova-x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Login comes from settings, falling back to a default user. The password, chosen to contain a
// space and "-P", must reach sqlcmd only through SQLCMDPASSWORD. It must never be an argument, and
// no "-P" switch may appear.
TEST(SqlcmdCommand, LoginFromSettingsAndPasswordOnlyInTheEnvironment) {
    struct Case {
        QMap<QString, QString> settings;
        QString user;
        QString password;
    };
    const Case cases[] = {
        {{}, "medikant", "tarvela"},
        {{{"Arhiv/SqlUporabnik", "ana"}, {"Arhiv/SqlGeslo", "s3cr3t -P x"}}, "ana", "s3cr3t -P x"},
    };
    for (const Case& c : cases) {
        MemorySettings settings;
        settings.values = c.settings;
        const Command command = sqlcmdCommand(odd(), settings);
        EXPECT_EQ(command.program, "sqlcmd");
        // Exactly six arguments: -U with the user, -S with the server, and -i with the script
        // path.
        ASSERT_EQ(command.arguments.size(), 6);
        EXPECT_EQ(command.arguments.mid(0, 5), QStringList({"-U", c.user, "-S", "SRV\\SQL EXPRESS", "-i"}));
        // The backup script is read from the database folder, not the program folder.
        EXPECT_EQ(slashes(command.arguments.at(5)), "/srv/Baza \"ž\"/backup_script.sql");
        EXPECT_EQ(command.environment, (QMap<QString, QString>{{"SQLCMDPASSWORD", c.password}}));
        for (const QString& argument : command.arguments) {
            EXPECT_FALSE(argument.contains(c.password)) << argument.toStdString();
            EXPECT_NE(argument, "-P");
        }
    }
}

// Only a line that is a percentage and nothing else moves the progress: the other console lines of an
// archiver (its banner, "Adding ... OK", a line with a file name and a percentage) change nothing.
TEST(ProgressLine, OnlyABarePercentageCounts) {
    // A trailing carriage return is accepted. Values above 100, negative values, digits without a
    // percent sign, a lone percent sign, an empty line, digits split by a space, and any line with
    // other text all give no value.
    const std::pair<QByteArray, std::optional<int>> cases[] = {
        {"  0%", 0},
        {"  5%", 5},
        {" 42%", 42},
        {"100%", 100},
        {" 42%\r", 42},
        {"101%", std::nullopt},
        {" -1%", std::nullopt},
        {"42", std::nullopt},
        {"%", std::nullopt},
        {"", std::nullopt},
        {"RAR 6.24   Copyright (c) 1993-2023 Alexander Roshal", std::nullopt},
        {"Adding    C:\\Medikant\\medikant.mdb       42%", std::nullopt},
        {"Done", std::nullopt},
        {"4 2%", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        // The failing line is printed with the mismatch, so the case at fault can be identified.
        EXPECT_EQ(progressPercent(line), expected) << line.toStdString();
    }
}

}  // namespace
}  // namespace ma::test
