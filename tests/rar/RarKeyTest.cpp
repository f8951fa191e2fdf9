// Encrypted archives: the key comes only on standard input (-p); a missing or wrong key (exit status 11) is
// told from damage (3), also where the damage hits one member's key check; a plain archive reads the same
// with or without a key; the key is never shown, and a process that holds it cannot be dumped.

#include <gtest/gtest.h>

#include <stdexcept>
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
    const RunResult packed = runRar(work, withKey(arguments, encrypted ? kKey : ""));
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

    const std::string key = GetParam().key == Key::None    ? ""
                            : GetParam().key == Key::Right ? kKey
                                                           : kWrongKey;
    const RunResult tested = runRar(work, withKey({"t", "-y", "arhiv.rar"}, key));
    const RunResult extracted = runRar(out, withKey({"e", "-y", archive.string()}, key));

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
    } else if (GetParam().status == 11) {
        EXPECT_TRUE(listFolder(out).empty());
    }
    // Whatever was extracted is whole.
    for (const std::string& name : listFolder(out)) {
        EXPECT_EQ(readFile(out / name), readFile(source / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RarKey,
    ::testing::Values(KeyCase{Archive::Encrypted, Key::Right, 0}, KeyCase{Archive::Encrypted, Key::Wrong, 11},
                      KeyCase{Archive::Encrypted, Key::None, 11}, KeyCase{Archive::Plain, Key::Right, 0},
                      KeyCase{Archive::Plain, Key::Wrong, 0}, KeyCase{Archive::Plain, Key::None, 0},
                      KeyCase{Archive::Damaged, Key::Right, 3}, KeyCase{Archive::Damaged, Key::Wrong, 11},
                      KeyCase{Archive::Damaged, Key::None, 11}, KeyCase{Archive::Truncated, Key::Right, 3},
                      KeyCase{Archive::Truncated, Key::Wrong, 3}, KeyCase{Archive::Truncated, Key::None, 3}),
    [](const auto& info) { return describe(info.param); });

// Where an encrypted member's parts lie in the archive: its salt, its two-byte key check, its encrypted data
// and its ten-byte authentication code, found through the central directory.
struct EncryptedParts {
    std::size_t salt = 0;
    std::size_t check = 0;
    std::size_t data = 0;
    std::size_t code = 0;
};

std::uint32_t little(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

EncryptedParts partsOf(const std::string& zip, const std::string& name) {
    const auto end = zip.rfind(std::string("PK\x05\x06", 4));
    std::size_t at = little(zip, end + 16, 4);
    for (unsigned i = 0; i < little(zip, end + 10, 2); ++i) {
        const std::size_t nameLength = little(zip, at + 28, 2);
        const std::size_t compressed = little(zip, at + 20, 4);
        if (zip.compare(at + 46, nameLength, name) == 0) {
            const std::size_t local = little(zip, at + 42, 4);
            const std::size_t start = local + 30 + little(zip, local + 26, 2) + little(zip, local + 28, 2);
            return {start, start + 16, start + 18 + (compressed - 28) / 2, start + compressed - 10};
        }
        at += 46 + nameLength + little(zip, at + 30, 2) + little(zip, at + 32, 2);
    }
    throw std::runtime_error("no member " + name);
}

struct DamageCase {
    std::string member;
    std::string part;  // salt, check, data, code
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.member << " " << c.part;
}

// The members of the damage table: deflated over several pieces, stored, a single byte, and stored data of
// several MiB (read ahead on a second thread).
const std::vector<std::pair<std::string, std::string>> kDamageFiles = {
    {"medikant.mdb", textBytes(600 << 10, 41)},
    {"scan.jpg", randomBytes(300 << 10, 42)},
    {"en.txt", "x"},
    {"velik.pdf", randomBytes(5 << 20, 45)},
};

class RarKeyDamage : public ::testing::TestWithParam<DamageCase> {};

// With the right key, a flipped bit anywhere in one member is damage, never "the key does not fit": the
// other member takes the key, so the salt or key check that refuses it is damaged. `e` writes no damaged
// member; where the key checks pass, the whole member beside it is extracted.
TEST_P(RarKeyDamage, ABitFlippedInOneMemberIsDamageNotAWrongKey) {
    TempFolder dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> arguments = {"a", "arhiv"};
    for (const auto& [name, data] : kDamageFiles) {
        writeFile(dir / name, data);
        arguments.push_back((dir / name).string());
    }
    ASSERT_EQ(runRar(dir.path(), withKey(arguments, kKey)).exitCode, 0);
    std::string zip = readFile(dir / "arhiv.rar");
    const EncryptedParts parts = partsOf(zip, GetParam().member);
    const std::string& part = GetParam().part;
    const std::size_t at = part == "salt"    ? parts.salt
                           : part == "check" ? parts.check
                           : part == "data"  ? parts.data
                                             : parts.code;
    zip.at(at) = static_cast<char>(zip.at(at) ^ 0x04);
    writeFile(dir / "arhiv.rar", zip);

    const RunResult tested = runRar(dir.path(), withKey({"t", "-y", "arhiv.rar"}, kKey));
    const RunResult extracted = runRar(out, withKey({"e", "-y", (dir / "arhiv.rar").string()}, kKey));

    EXPECT_EQ(tested.exitCode, 3) << tested.errors;
    EXPECT_EQ(extracted.exitCode, 3) << extracted.errors;
    EXPECT_FALSE(fs::exists(out / GetParam().member));
    const bool keyChecksPass = part == "data" || part == "code";
    for (const auto& [name, data] : kDamageFiles) {
        if (name != GetParam().member) {
            EXPECT_EQ(fs::exists(out / name), keyChecksPass) << name;
        }
    }
    for (const std::string& name : listFolder(out)) {
        EXPECT_EQ(readFile(out / name), readFile(dir / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RarKeyDamage,
                         ::testing::Values(DamageCase{"medikant.mdb", "salt"},
                                           DamageCase{"medikant.mdb", "check"},
                                           DamageCase{"medikant.mdb", "data"},
                                           DamageCase{"medikant.mdb", "code"}, DamageCase{"scan.jpg", "salt"},
                                           DamageCase{"scan.jpg", "check"}, DamageCase{"scan.jpg", "data"},
                                           DamageCase{"scan.jpg", "code"}, DamageCase{"en.txt", "salt"},
                                           DamageCase{"en.txt", "check"}, DamageCase{"en.txt", "data"},
                                           DamageCase{"en.txt", "code"}, DamageCase{"velik.pdf", "salt"},
                                           DamageCase{"velik.pdf", "check"}, DamageCase{"velik.pdf", "data"},
                                           DamageCase{"velik.pdf", "code"}),
                         [](const auto& info) {
                             std::string name = info.param.member.substr(0, info.param.member.find('.'));
                             return name + "_" + info.param.part;
                         });

// The empty member of an encrypted archive is a plain one, read and checked by the same reader: a CRC-32 that
// does not match its (empty) data is damage, and the members beside it still come out whole.
TEST(RarKey, AnEmptyPlainMemberOfAnEncryptedArchiveIsCheckedToo) {
    TempFolder dir;
    const fs::path out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> arguments = {"a", "arhiv"};
    for (const auto& [name, data] : kFiles) {
        writeFile(dir / name, data);
        arguments.push_back((dir / name).string());
    }
    ASSERT_EQ(runRar(dir.path(), withKey(arguments, kKey)).exitCode, 0);
    std::string zip = readFile(dir / "arhiv.rar");
    const std::string central = std::string("PK\x01\x02", 4);
    std::size_t at = zip.find(central);
    while (at != std::string::npos && zip.compare(at + 46, 10, "prazna.txt") != 0) {
        at = zip.find(central, at + 4);
    }
    ASSERT_NE(at, std::string::npos);
    zip.at(at + 16) = 1;  // its CRC-32
    writeFile(dir / "arhiv.rar", zip);

    const RunResult tested = runRar(dir.path(), withKey({"t", "-y", "arhiv.rar"}, kKey));
    const RunResult extracted = runRar(out, withKey({"e", "-y", (dir / "arhiv.rar").string()}, kKey));

    EXPECT_EQ(tested.exitCode, 3) << tested.errors;
    EXPECT_NE(tested.errors.find("'prazna.txt' is damaged"), std::string::npos) << tested.errors;
    EXPECT_EQ(extracted.exitCode, 3) << extracted.errors;
    EXPECT_EQ(listFolder(out), (std::vector<std::string>{"medikant.mdb", "scan.jpg"}));
}

// The key is read from standard input and from nowhere else: it is in neither the environment nor the
// command line of the process, and the process that holds it cannot be dumped (so other processes of the
// user cannot read its memory or its /proc files either).
TEST(RarKey, TheKeyComesOnlyOnTheInputOfAProcessThatCannotBeDumped) {
    TempFolder dir;
    writeFile(dir / "medikant.mdb", textBytes(100 << 10, 43));
    const RunResult packed =
        runRar(dir.path(), withKey({"a", "arhiv", "medikant.mdb"}, kKey),
               withFaults({{"RAR_FAULT_ENVIRONMENT_REPORT", (dir / "environment").string()}}));
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const std::string report = readFile(dir / "environment");
    EXPECT_NE(report.find("RAR_FAULT_ENVIRONMENT_REPORT="), std::string::npos) << "no environment block read";
    EXPECT_NE(report.find("medikant.mdb"), std::string::npos) << "no command line read";
    EXPECT_EQ(report.find(kKey.substr(0, 9)), std::string::npos);
    EXPECT_NE(report.find("dumpable: no"), std::string::npos) << report;
    EXPECT_EQ(runRar(dir.path(), withKey({"t", "-y", "arhiv.rar"}, kKey)).exitCode, 0);
}

// Asked for the key and given none, the archiver never falls back to a plain archive.
TEST(RarKey, ASwitchForTheKeyWithoutAKeyWritesNothing) {
    TempFolder dir;
    writeFile(dir / "medikant.mdb", textBytes(10 << 10, 44));
    for (const std::string& input : {std::string(), std::string("\n")}) {
        const RunResult packed = runRar(dir.path(), {"a", "-p", "arhiv", "medikant.mdb"}, {}, input);
        EXPECT_EQ(packed.exitCode, 7) << packed.errors;
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"medikant.mdb"});
    }
}

}  // namespace
}  // namespace rartest
