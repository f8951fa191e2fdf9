// Encrypted archives: the key comes only through MEDIKANT_KLJUC; a missing or wrong key (exit status 3)
// is told from damage (1); a plain archive reads the same with or without a key; the key is never shown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RarHarness.h"

namespace rartest {
namespace {

const std::string kKey = "7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FA";
const std::string kWrongKey = "7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FB";

enum class Archive { Encrypted, Plain, Damaged, Truncated };
enum class Key { Right, Wrong, None };

struct KeyCase {
    Archive archive;
    Key key;
    int status;  // of both `t` and `e`
};

std::string describe(const KeyCase& c) {
    static const char* const archives[] = {"encrypted", "plain", "damaged", "truncated"};
    static const char* const keys[] = {"right_key", "wrong_key", "no_key"};
    return std::string(archives[static_cast<int>(c.archive)]) + "_" + keys[static_cast<int>(c.key)];
}

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << describe(c);
}

const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"medikant.mdb", textBytes(600 << 10, 41)},
    {"scan.jpg", randomBytes(300 << 10, 42)},
    {"prazna.txt", ""},
};

class RarKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RarKey, TellsAKeyThatDoesNotFitFromDamage) {
    TempFolder dir;
    const fs::path source = dir / "source";
    const fs::path work = dir / "work";
    const fs::path out = dir / "out";
    for (const fs::path& folder : {source, work, out}) {
        fs::create_directories(folder);
    }
    std::vector<std::string> arguments = {"a", "arhiv"};
    for (const auto& [name, data] : kFiles) {
        writeFile(source / name, data);
        arguments.push_back((source / name).string());
    }
    const bool encrypted = GetParam().archive != Archive::Plain;
    const RunResult packed = runRar(work, arguments, {{"MEDIKANT_KLJUC", encrypted ? kKey : ""}});
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const fs::path archive = work / "arhiv.rar";
    if (encrypted) {
        // Every member that holds data is WinZip AES (method 99); the empty one carries nothing to hide.
        EXPECT_EQ(pythonListing(archive, false),
                  (std::vector<std::pair<std::string, int>>{
                      {"medikant.mdb", 99}, {"scan.jpg", 99}, {"prazna.txt", 0}}));
    }
    std::string bytes = readFile(archive);
    if (GetParam().archive == Archive::Damaged) {
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
    } else if (GetParam().archive == Archive::Truncated) {
        bytes.resize(bytes.size() - 100);
    }
    writeFile(archive, bytes);

    Environment environment;
    if (GetParam().key != Key::None) {
        environment.emplace_back("MEDIKANT_KLJUC", GetParam().key == Key::Right ? kKey : kWrongKey);
    }
    const RunResult tested = runRar(work, {"t", "-y", "arhiv.rar"}, environment);
    const RunResult extracted = runRar(out, {"e", "-y", archive.string()}, environment);

    for (const RunResult* run : {&tested, &extracted}) {
        EXPECT_EQ(run->exitCode, GetParam().status) << run->errors;
        EXPECT_EQ(run->errors.empty(), GetParam().status == 0) << run->errors;
        for (const std::string& key : {kKey, kWrongKey, std::string("7Q2M")}) {
            EXPECT_EQ(run->errors.find(key), std::string::npos) << run->errors;
            EXPECT_EQ(run->output.find(key), std::string::npos) << run->output;
        }
    }
    EXPECT_EQ(listFolder(work), std::vector<std::string>{"arhiv.rar"});
    if (GetParam().status == 0) {
        EXPECT_EQ(progressFigures(tested.output).back(), 100);
        EXPECT_EQ(listFolder(out), (std::vector<std::string>{"medikant.mdb", "prazna.txt", "scan.jpg"}));
    } else if (GetParam().status == 3) {
        EXPECT_TRUE(listFolder(out).empty());
    }
    // Whatever was extracted is whole.
    for (const std::string& name : listFolder(out)) {
        EXPECT_EQ(readFile(out / name), readFile(source / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RarKey,
    ::testing::Values(KeyCase{Archive::Encrypted, Key::Right, 0}, KeyCase{Archive::Encrypted, Key::Wrong, 3},
                      KeyCase{Archive::Encrypted, Key::None, 3}, KeyCase{Archive::Plain, Key::Right, 0},
                      KeyCase{Archive::Plain, Key::Wrong, 0}, KeyCase{Archive::Plain, Key::None, 0},
                      KeyCase{Archive::Damaged, Key::Right, 1}, KeyCase{Archive::Damaged, Key::Wrong, 3},
                      KeyCase{Archive::Damaged, Key::None, 3}, KeyCase{Archive::Truncated, Key::Right, 1},
                      KeyCase{Archive::Truncated, Key::Wrong, 1}, KeyCase{Archive::Truncated, Key::None, 1}),
    [](const auto& info) { return describe(info.param); });

TEST(RarKey, LeavesTheEnvironmentBeforeAnythingIsWritten) {
    TempFolder dir;
    writeFile(dir / "medikant.mdb", textBytes(100 << 10, 43));
    const RunResult packed =
        runRar(dir.path(), {"a", "arhiv", "medikant.mdb"},
               withFaults({{"MEDIKANT_KLJUC", kKey},
                           {"RAR_FAULT_ENVIRONMENT_REPORT", (dir / "environment").string()}}));
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const std::string report = readFile(dir / "environment");
    EXPECT_NE(report.find("RAR_FAULT_ENVIRONMENT_REPORT="), std::string::npos) << "no environment block read";
    EXPECT_EQ(report.find(kKey.substr(0, 9)), std::string::npos);
    EXPECT_NE(report.find("getenv: unset"), std::string::npos);
    EXPECT_EQ(runRar(dir.path(), {"t", "-y", "arhiv.rar"}, {{"MEDIKANT_KLJUC", kKey}}).exitCode, 0);
}

}  // namespace
}  // namespace rartest
