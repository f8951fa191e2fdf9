// Extracting with `rar e -y`: every file lands in the current folder under its own name, nothing is
// written anywhere else, links and special files are never made, and a damaged member is never left
// behind under its name.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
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
    // Cut at the NUL, the name would be "medik".
    HostileCase{"nul_in_name", {std::string("medik\0ant.ldb", 13), Kind::File, "lock"}, false, ""},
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

// Where the local header ("PK\3\4") or the central-directory record ("PK\1\2") of the member `name` starts.
std::size_t zipHeaderOf(const std::string& zip, const std::string& signature, const std::string& name) {
    const std::size_t nameAt = signature == std::string("PK\x03\x04", 4) ? 30 : 46;
    for (auto at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
        if (at + nameAt + name.size() <= zip.size() && zip.compare(at + nameAt, name.size(), name) == 0) {
            return at;
        }
    }
    throw std::runtime_error("no header of " + name);
}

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
        // The central directory disagrees with the local header (whose CRC-32 and size the data match): the
        // member cannot be told whole, and `e` refuses it as `t` does.
        DamageCase{"central_crc_differs",
                   [](std::string& archive, const std::string&) {
                       const std::size_t at =
                           zipHeaderOf(archive, std::string("PK\x01\x02", 4), "random.bin");
                       archive[at + 16] = static_cast<char>(archive[at + 16] ^ 0x01);
                   },
                   "random.bin"},
        DamageCase{"central_size_differs",
                   [](std::string& archive, const std::string&) {
                       const std::size_t at =
                           zipHeaderOf(archive, std::string("PK\x01\x02", 4), "random.bin");
                       archive[at + 24] = static_cast<char>(archive[at + 24] ^ 0x01);
                   },
                   "random.bin"},
        DamageCase{"not_an_archive",
                   [](std::string& archive, const std::string&) { archive = "just some text\n"; }, ""},
        DamageCase{"empty_file", [](std::string& archive, const std::string&) { archive.clear(); }, ""}),
    [](const auto& info) { return info.param.what; });

// Archives of the Windows archiver (RAR 4 and RAR 5), as an arhiv.rar of an older installation may be: two
// from libarchive's own tests (compressed members) and a RAR 4 archive made here whose members are stored
// without compression, the Windows archiver's -m0 (libarchive 3.6.2 checks no CRC-32 of such a member). Each
// is tested and its named member extracted; a byte changed, and the archive cut short anywhere (in its first
// headers or between two members), is damage for `t` and `e` alike, and nothing is extracted.
struct WindowsArchiveCase {
    std::string what;
    std::string file;      // in tests/rar/data; "" for storedRar4()
    std::string member;    // extracted by name
    std::string contents;  // the member's contents; "" for what bsdtar extracts
    std::string
        damagedAt;  // bytes of a member's data, one of which is changed; "" for the middle of the file
    std::size_t secondMember;  // where the header of the second member starts
};

void PrintTo(const WindowsArchiveCase& c, std::ostream* out) {
    *out << c.what;
}

void appendLittle(std::string& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

std::uint32_t crcOf(const std::string& bytes) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A RAR 4 block header: the low 16 bits of the CRC-32 of the rest of it, then the rest.
std::string rar4Block(const std::string& header) {
    std::string block;
    appendLittle(block, crcOf(header) & 0xFFFF, 2);
    return block + header;
}

const std::vector<std::pair<std::string, std::string>>& storedMembers() {
    static const std::vector<std::pair<std::string, std::string>> members = {
        {"medikant.mdb", randomBytes(3000, 41)}, {"medikant.ldb", "lock"}};
    return members;
}

// A RAR 4 archive of storedMembers() as the Windows archiver writes it with -m0: the marker, the archive
// header, each member's file header followed by its data as they are, the end-of-archive block.
std::string storedRar4() {
    std::string archive("Rar!\x1A\x07\x00", 7);
    std::string header;
    appendLittle(header, 0x73, 1);  // the archive header
    appendLittle(header, 0, 2);
    appendLittle(header, 13, 2);
    appendLittle(header, 0, 6);
    archive += rar4Block(header);
    for (const auto& [name, data] : storedMembers()) {
        header.clear();
        appendLittle(header, 0x74, 1);    // a file header
        appendLittle(header, 0x8000, 2);  // followed by data
        appendLittle(header, 32 + name.size(), 2);
        appendLittle(header, data.size(), 4);  // packed
        appendLittle(header, data.size(), 4);  // unpacked
        appendLittle(header, 2, 1);            // made on Windows
        appendLittle(header, crcOf(data), 4);
        appendLittle(header, 0x5A210000, 4);  // 1 January 2025, MS-DOS time
        appendLittle(header, 29, 1);          // version needed to extract
        appendLittle(header, 0x30, 1);        // stored
        appendLittle(header, name.size(), 2);
        appendLittle(header, 0x20, 4);  // the archive attribute
        archive += rar4Block(header + name) + data;
    }
    header.clear();
    appendLittle(header, 0x7B, 1);  // the end of the archive
    appendLittle(header, 0x4000, 2);
    appendLittle(header, 7, 2);
    return archive + rar4Block(header);
}

// The marker, the archive header, the first member's file header (32 bytes and its name) and its data.
const std::size_t kStoredSecondMember = 7 + 13 + 32 + 12 + 3000;

// Whether a file header starts at `at`: RAR 5 (its CRC-32, its size in one byte, its type 2) or RAR 4 (its
// CRC, its type 0x74).
bool startsFileHeader(const std::string& archive, std::size_t at) {
    if (archive.compare(0, 8, std::string("Rar!\x1A\x07\x01\x00", 8)) == 0) {
        return at + 6 <= archive.size() && static_cast<unsigned char>(archive[at + 4]) < 0x80 &&
               archive[at + 5] == 2;
    }
    return at + 3 <= archive.size() && static_cast<unsigned char>(archive[at + 2]) == 0x74;
}

class RarWindowsArchive : public ::testing::TestWithParam<WindowsArchiveCase> {};

TEST_P(RarWindowsArchive, IsTestedExtractedAndItsDamageIsDamage) {
    const WindowsArchiveCase& c = GetParam();
    TempFolder dir;
    const std::string whole = c.file.empty() ? storedRar4() : readFile(fs::path(RAR_TEST_DATA) / c.file);
    ASSERT_TRUE(startsFileHeader(whole, c.secondMember));
    writeFile(dir / "arhiv.rar", whole);
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "bsdtar");

    EXPECT_EQ(runRar(dir.path(), {"t", "-y", "arhiv.rar"}).exitCode, 0);
    const RunResult extracted = runRar(dir / "out", {"e", "-y", (dir / "arhiv.rar").string(), c.member});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.errors;
    ASSERT_EQ(runProgram(dir / "bsdtar", {"bsdtar", "-xf", (dir / "arhiv.rar").string()}).exitCode, 0);
    const std::string name = fs::path(c.member).filename().string();
    EXPECT_EQ(listFolder(dir / "out"), std::vector<std::string>{name});
    EXPECT_EQ(readFile(dir / "out" / name),
              c.contents.empty() ? readFile(dir / "bsdtar" / c.member) : c.contents);

    std::vector<std::pair<std::string, std::string>> spoiled;
    std::string damaged = whole;
    const std::size_t at = c.damagedAt.empty() ? whole.size() / 2 : whole.find(c.damagedAt);
    ASSERT_LT(at, whole.size());
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    spoiled.emplace_back("byte changed", damaged);
    for (const std::size_t cut :
         {std::size_t{8}, std::size_t{20}, std::size_t{60}, c.secondMember, whole.size() * 2 / 3}) {
        spoiled.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
    }
    for (const auto& [what, bytes] : spoiled) {
        SCOPED_TRACE(what);
        writeFile(dir / "arhiv.rar", bytes);
        const RunResult tested = runRar(dir.path(), {"t", "-y", "arhiv.rar"});
        EXPECT_EQ(tested.exitCode, 3) << tested.errors;
        const fs::path out = dir / "spoiled";
        fs::remove_all(out);
        fs::create_directories(out);
        const RunResult run = runRar(out, {"e", "-y", (dir / "arhiv.rar").string(), c.member});
        EXPECT_EQ(run.exitCode, 3) << run.errors;
        EXPECT_TRUE(listFolder(out).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RarWindowsArchive,
    ::testing::Values(
        // The second members' headers, read off the files (startsFileHeader() checks them).
        WindowsArchiveCase{"rar4_compressed", "rar4.rar", "testdir/LibarchiveAddingTest.html", "", "",
                           0x1C0A},
        WindowsArchiveCase{"rar5_compressed", "rar5.rar", "test2.bin", "", "", 424},
        WindowsArchiveCase{"rar4_stored", "", "medikant.mdb", storedMembers()[0].second,
                           storedMembers()[0].second.substr(1500, 32), kStoredSecondMember}),
    [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace rartest
