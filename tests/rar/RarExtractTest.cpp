// Extracting with `rar e -y`: every file lands in the current folder under its own name, nothing is
// written anywhere else, links and special files are never made, and a damaged member is never left
// behind under its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RarHarness.h"

namespace rartest {
namespace {

// Everything below `folder` is a plain file or folder: no links, pipes or devices.
void expectOnlyPlainFiles(const fs::path& folder) {
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto status = item.symlink_status();
        EXPECT_TRUE(fs::is_regular_file(status) || fs::is_directory(status)) << item.path();
    }
}

struct HostileCase {
    std::string what;
    CraftedMember member;
    bool acceptable;          // whether the member may be extracted at all
    std::string extractedAs;  // the name it then gets in the current folder
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.what;
}

// The same guards hold for the archiver's own reader of encrypted archives: the members are WinZip AES
// (written by libarchive), refused by name or by the file type in their Unix mode before any data are read.
void expectNothingOutsideTheCurrentFolder(const HostileCase& c, const std::string& key);

class RarHostileMember : public ::testing::TestWithParam<HostileCase> {};
class RarHostileEncryptedMember : public ::testing::TestWithParam<HostileCase> {};

TEST_P(RarHostileMember, NothingLandsOutsideTheCurrentFolder) {
    expectNothingOutsideTheCurrentFolder(GetParam(), "");
}

TEST_P(RarHostileEncryptedMember, NothingLandsOutsideTheCurrentFolder) {
    expectNothingOutsideTheCurrentFolder(GetParam(), "K3Y0-TEST");
}

void expectNothingOutsideTheCurrentFolder(const HostileCase& c, const std::string& key) {
    TempFolder dir;
    const fs::path work = dir / "work";
    fs::create_directories(work / "sub");
    writeFile(dir / "target.txt", "target");

    CraftedMember member = c.member;
    if (member.name.find("@ABS@") == 0) {
        member.name = (dir / member.name.substr(5)).string();
    }
    craftArchive(work / "arhiv.rar",
                 {{"before.txt", CraftedMember::Kind::File, "before"},
                  member,
                  {"after.txt", CraftedMember::Kind::File, "after"}},
                 key);

    const RunResult run = runRar(work / "sub", withKey({"e", "-y", "../arhiv.rar"}, key));
    std::vector<std::string> expected = {"after.txt", "before.txt"};
    if (c.acceptable) {
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        if (!c.extractedAs.empty()) {
            EXPECT_EQ(readFile(work / "sub" / c.extractedAs), member.data);
            expected.push_back(c.extractedAs);
        }
    } else {
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errors.find("rar: refused"), std::string::npos) << run.errors;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(work / "sub"), expected);
    EXPECT_EQ(readFile(work / "sub" / "after.txt"), "after");
    EXPECT_EQ(listFolder(work), (std::vector<std::string>{"arhiv.rar", "sub"}));
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"target.txt", "work"}));
    EXPECT_EQ(readFile(dir / "target.txt"), "target");
    expectOnlyPlainFiles(dir.path());
}

using Kind = CraftedMember::Kind;

const auto kHostileCases = ::testing::Values(
    HostileCase{"absolute", {"@ABS@target.txt", Kind::File, "overwritten"}, false, ""},
    HostileCase{"parent", {"../target.txt", Kind::File, "overwritten"}, false, ""},
    HostileCase{"parent_inside", {"x/../../evil.txt", Kind::File, "evil"}, false, ""},
    HostileCase{"parent_backslash", {"x\\..\\..\\evil.txt", Kind::File, "evil"}, false, ""},
    HostileCase{"symlink_out", {"link.txt", Kind::Symlink, "../../target.txt"}, false, ""},
    HostileCase{"symlink_abs", {"link.txt", Kind::Symlink, "/etc/passwd"}, false, ""},
    HostileCase{"device", {"dev", Kind::CharDevice, ""}, false, ""},
    HostileCase{"folder_dropped", {"deep/er/inner.txt", Kind::File, "inner"}, true, "inner.txt"},
    HostileCase{"folder_entry", {"deep/", Kind::Folder, ""}, true, ""});

INSTANTIATE_TEST_SUITE_P(Members, RarHostileMember, kHostileCases,
                         [](const auto& info) { return info.param.what; });
INSTANTIATE_TEST_SUITE_P(Members, RarHostileEncryptedMember, kHostileCases,
                         [](const auto& info) { return info.param.what; });

TEST(RarExtract, OverwritesFilesAndReplacesLinksWithoutFollowingThem) {
    TempFolder dir;
    const fs::path work = dir / "work";
    fs::create_directories(work);
    writeFile(dir / "target.txt", "target");
    writeFile(work / "plain.txt", "old plain");
    fs::create_symlink(dir / "target.txt", work / "linked.txt");
    craftArchive(dir / "arhiv.rar",
                 {{"plain.txt", Kind::File, "new plain"}, {"linked.txt", Kind::File, "new linked"}});

    const RunResult run = runRar(work, {"e", "-y", (dir / "arhiv.rar").string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(readFile(work / "plain.txt"), "new plain");
    EXPECT_EQ(readFile(work / "linked.txt"), "new linked");
    EXPECT_EQ(readFile(dir / "target.txt"), "target");
    expectOnlyPlainFiles(dir.path());
}

struct NamedCase {
    std::string what;
    std::vector<std::string> names;  // given after the archive
    std::vector<std::string> extracted;
    int status;
};

void PrintTo(const NamedCase& c, std::ostream* out) {
    *out << c.what;
}

class RarExtractNamed : public ::testing::TestWithParam<NamedCase> {};

TEST_P(RarExtractNamed, WritesOnlyTheNamedMembers) {
    TempFolder dir;
    std::vector<CraftedMember> members = {{"rar", Kind::File, "#!/bin/sh\ntouch ran\n"},
                                          {"medikant.mdb", Kind::File, "database"},
                                          {"MEDIKANT.LDB", Kind::File, "lock"},
                                          {"sub/\xC4\x8C"
                                           "ebula.TXT",
                                           Kind::File, "onion"},
                                          {"../evil.txt", Kind::File, "evil"}};
    for (int i = 0; i < 50; ++i) {
        members.push_back({"other" + std::to_string(i) + ".txt", Kind::File, "other"});
    }
    craftArchive(dir / "arhiv.rar", members);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    std::vector<std::string> arguments = {"e", "-y", (dir / "arhiv.rar").string()};
    arguments.insert(arguments.end(), GetParam().names.begin(), GetParam().names.end());
    const RunResult run = runRar(out, arguments);
    EXPECT_EQ(run.exitCode, GetParam().status) << run.errors;
    EXPECT_EQ(run.errors.empty(), GetParam().status == 0) << run.errors;
    EXPECT_EQ(listFolder(out), GetParam().extracted);
    for (const CraftedMember& member : members) {
        if (fs::exists(out / fs::path(member.name).filename())) {
            EXPECT_EQ(readFile(out / fs::path(member.name).filename()), member.data);
        }
    }
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"arhiv.rar", "out"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RarExtractNamed,
    ::testing::Values(
        NamedCase{"database_and_lock", {"medikant.mdb", "medikant.ldb"}, {"MEDIKANT.LDB", "medikant.mdb"}, 0},
        NamedCase{"letter_case_and_a_missing_name", {"MEDIKANT.MDB", "nowhere.txt"}, {"medikant.mdb"}, 0},
        NamedCase{"slovene_letters_in_either_case",
                  {"\xC4\x8D"
                   "EBULA.txt"},
                  {"\xC4\x8C"
                   "ebula.TXT"},
                  0},
        NamedCase{"with_its_folder",
                  {"SUB\\\xC4\x8D"
                   "ebula.txt"},
                  {"\xC4\x8C"
                   "ebula.TXT"},
                  0},
        NamedCase{"pattern", {"*.LDB"}, {"MEDIKANT.LDB"}, 0},
        NamedCase{"only_missing_names", {"nowhere.txt"}, {}, 0},
        NamedCase{"a_refused_member_named", {"../evil.txt", "medikant.mdb"}, {"medikant.mdb"}, 1}),
    [](const auto& info) { return info.param.what; });

struct DamageCase {
    std::string what;
    void (*damage)(std::string& archive, const std::string& randomMember);
    std::string damagedMember;  // "" when the whole archive is unusable
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.what;
}

class RarDamagedArchive : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RarDamagedArchive, FailsAndLeavesNoDamagedMember) {
    TempFolder dir;
    const fs::path source = dir / "source";
    const fs::path work = dir / "work";
    fs::create_directories(source);
    fs::create_directories(work);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.txt", "first"},
        {"random.bin", randomBytes(1 << 20, 11)},
        {"text.txt", textBytes(2 << 20, 12)},
    };
    std::vector<std::string> arguments = {"a", (work / "arhiv").string()};
    for (const auto& [name, data] : files) {
        writeFile(source / name, data);
        arguments.push_back((source / name).string());
    }
    ASSERT_EQ(runRar(work, arguments).exitCode, 0);
    std::string archive = readFile(work / "arhiv.rar");
    GetParam().damage(archive, files[1].second);
    writeFile(work / "arhiv.rar", archive);

    // Testing finds the damage and writes nothing.
    const std::vector<std::string> beforeTest = listFolder(work);
    const RunResult test = runRar(work, {"t", "-y", "arhiv.rar"});
    EXPECT_EQ(test.exitCode, 3);  // damaged data
    EXPECT_EQ(test.errors.rfind("rar: ", 0), 0u) << test.errors;
    const std::vector<int> figures = progressFigures(test.output);
    EXPECT_TRUE(figures.empty() || figures.back() < 100) << test.output;
    EXPECT_EQ(listFolder(work), beforeTest);

    const RunResult run = runRar(work, {"e", "-y", "arhiv.rar"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.errors.rfind("rar: ", 0), 0u) << run.errors;
    // Whatever was extracted is whole; the damaged member is not there at all.
    if (!GetParam().damagedMember.empty()) {
        EXPECT_FALSE(fs::exists(work / GetParam().damagedMember));
    } else {
        EXPECT_EQ(listFolder(work), std::vector<std::string>{"arhiv.rar"});
    }
    for (const auto& [name, data] : files) {
        if (fs::exists(work / name)) {
            EXPECT_EQ(readFile(work / name), data) << name;
        }
    }
    // No temporary file is left either.
    for (const std::string& name : listFolder(work)) {
        const bool known =
            std::any_of(files.begin(), files.end(), [&](const auto& file) { return file.first == name; });
        EXPECT_TRUE(name == "arhiv.rar" || known) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, RarDamagedArchive,
    ::testing::Values(
        DamageCase{"cut_in_half",
                   [](std::string& archive, const std::string&) { archive.resize(archive.size() / 2); }, ""},
        DamageCase{"cut_at_the_end",
                   [](std::string& archive, const std::string&) { archive.resize(archive.size() - 10); }, ""},
        DamageCase{"byte_changed",
                   [](std::string& archive, const std::string& random) {
                       // Random bytes are stored as they are, so a piece of them can be found.
                       const auto at = archive.find(random.substr(random.size() / 2, 32));
                       ASSERT_NE(at, std::string::npos);
                       archive[at] = static_cast<char>(archive[at] ^ 0x5A);
                   },
                   "random.bin"},
        DamageCase{"deflated_byte_changed",
                   [](std::string& archive, const std::string&) {
                       // The text is the last member: its deflated data end where the central directory
                       // starts.
                       const auto at = archive.find(std::string("PK\x01\x02", 4));
                       ASSERT_NE(at, std::string::npos);
                       archive[at - 100] = static_cast<char>(archive[at - 100] ^ 0x01);
                   },
                   "text.txt"},
        DamageCase{"not_an_archive",
                   [](std::string& archive, const std::string&) { archive = "just some text\n"; }, ""},
        DamageCase{"empty_file", [](std::string& archive, const std::string&) { archive.clear(); }, ""}),
    [](const auto& info) { return info.param.what; });

// Archives of the Windows archiver (RAR 4 and RAR 5, from libarchive's own tests), as an arhiv.rar of an
// older installation may be: tested, the named member extracted as bsdtar extracts it, and damage told as
// damage.
struct WindowsArchiveCase {
    std::string what;
    std::string file;    // in tests/rar/data
    std::string member;  // extracted by name
    std::string
        damagedAt;  // bytes of a member's data, one of which is changed; "" for the middle of the file
};

void PrintTo(const WindowsArchiveCase& c, std::ostream* out) {
    *out << c.what;
}

class RarWindowsArchive : public ::testing::TestWithParam<WindowsArchiveCase> {};

TEST_P(RarWindowsArchive, IsTestedExtractedAndItsDamageIsDamage) {
    TempFolder dir;
    const std::string whole = readFile(fs::path(RAR_TEST_DATA) / GetParam().file);
    writeFile(dir / "arhiv.rar", whole);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bsdtar");

    EXPECT_EQ(runRar(dir.path(), {"t", "-y", "arhiv.rar"}).exitCode, 0);
    const RunResult extracted =
        runRar(dir / "out", {"e", "-y", (dir / "arhiv.rar").string(), GetParam().member});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.errors;
    ASSERT_EQ(runProgram(dir / "bsdtar", {"bsdtar", "-xf", (dir / "arhiv.rar").string()}).exitCode, 0);
    const std::string name = fs::path(GetParam().member).filename().string();
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{name});
    EXPECT_EQ(readFile(dir / "out" / name), readFile(dir / "bsdtar" / GetParam().member));

    std::string damaged = whole;
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x10);  // compressed data
    writeFile(dir / "arhiv.rar", damaged);
    EXPECT_EQ(runRar(dir.path(), {"t", "-y", "arhiv.rar"}).exitCode, 3);
    writeFile(dir / "arhiv.rar", whole.substr(0, whole.size() * 2 / 3));
    EXPECT_EQ(runRar(dir.path(), {"t", "-y", "arhiv.rar"}).exitCode, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, RarWindowsArchive,
                         ::testing::Values(WindowsArchiveCase{"rar4_compressed", "rar4.rar",
                                                              "testdir/LibarchiveAddingTest.html", ""},
                                           WindowsArchiveCase{"rar5_compressed", "rar5.rar", "test2.bin",
                                                              ""}),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace rartest
