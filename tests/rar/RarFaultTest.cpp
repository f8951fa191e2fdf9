// Faults where they happen in life, injected into the real rar: a compression thread that fails, a disk
// that fills up halfway, a library that drops the encryption, a file system without room for what is
// extracted, an archive whose members hold more or less than it declares.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "RarHarness.h"

namespace rartest {
namespace {

const std::string kKey = "K3Y0-TEST";

struct PackFault {
    std::string what;
    Environment environment;
    std::string key;  // "" for a plain archive
};

void PrintTo(const PackFault& c, std::ostream* out) {
    *out << c.what;
}

class RarPackFault : public ::testing::TestWithParam<PackFault> {};

TEST_P(RarPackFault, FailsTheRunAndKeepsTheOldArchive) {
    TempFolder dir;
    writeFile(dir / "medikant.mdb", textBytes(3 << 20, 21));
    writeFile(dir / "scan.jpg", randomBytes(1 << 20, 22));
    writeFile(dir / "arhiv.rar", "the old archive");
    const std::vector<std::string> before = listFolder(dir.path());

    const RunResult run =
        runRar(dir.path(), withKey({"a", "arhiv", "medikant.mdb", "scan.jpg"}, GetParam().key),
               withFaults(GetParam().environment));
    EXPECT_EQ(run.exitCode, 2);  // a fatal error
    EXPECT_EQ(run.errors.rfind("rar: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    const std::vector<int> figures = progressFigures(run.output);
    EXPECT_TRUE(figures.empty() || figures.back() < 100) << run.output;
    EXPECT_EQ(listFolder(dir.path()), before);
    EXPECT_EQ(readFile(dir / "arhiv.rar"), "the old archive");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RarPackFault,
    ::testing::Values(
        PackFault{"compression_thread_fails", {{"RAR_THREADS", "2"}, {"RAR_FAULT_WORKER_DEFLATE", "5"}}, ""},
        PackFault{"disk_full_while_deflating", {{"RAR_FAULT_DISK_BYTES", "300000"}}, ""},
        PackFault{"disk_full_while_storing", {{"RAR_FAULT_DISK_BYTES", "1500000"}}, ""},
        PackFault{"disk_full_while_encrypting", {{"RAR_FAULT_DISK_BYTES", "300000"}}, kKey},
        PackFault{"cipher_that_does_not_encrypt", {{"RAR_FAULT_CIPHER_COPIES", "1"}}, kKey}),
    [](const auto& info) { return info.param.what; });

// Makes an archive holding `big.mdb` (2 MiB) and `small.ldb` (10 KiB) in `folder`, encrypted with `key`
// unless it is empty.
fs::path twoMemberArchive(const fs::path& folder, const std::string& key = {}) {
    const fs::path source = folder / "source";
    fs::create_directories(source);
    writeFile(source / "big.mdb", textBytes(2 << 20, 31));
    writeFile(source / "small.ldb", textBytes(10 << 10, 32));
    EXPECT_EQ(
        runRar(folder,
               withKey({"a", "arhiv", (source / "big.mdb").string(), (source / "small.ldb").string()}, key))
            .exitCode,
        0);
    return folder / "arhiv.rar";
}

struct ExtractBound {
    std::string what;
    std::vector<std::string> names;  // after the archive
    Environment faults;
    std::vector<std::string> extracted;  // empty: the run must fail
};

void PrintTo(const ExtractBound& c, std::ostream* out) {
    *out << c.what;
}

// Each bound holds for plain archives and for encrypted ones (the archiver's own reader).
class RarExtractBound : public ::testing::TestWithParam<std::tuple<ExtractBound, bool>> {};

TEST_P(RarExtractBound, ExtractsOnlyWhatFitsAndLeavesNothingBehindOtherwise) {
    const ExtractBound& bound = std::get<0>(GetParam());
    const std::string key = std::get<1>(GetParam()) ? kKey : "";
    TempFolder dir;
    const fs::path archive = twoMemberArchive(dir.path(), key);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    writeFile(out / "big.mdb", "the database before");

    std::vector<std::string> arguments = {"e", "-y", archive.string()};
    arguments.insert(arguments.end(), bound.names.begin(), bound.names.end());
    const RunResult run = runRar(out, withKey(arguments, key), withFaults(bound.faults));
    if (bound.extracted.empty()) {
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errors.rfind("rar: ", 0), 0u) << run.errors;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        EXPECT_EQ(listFolder(out), std::vector<std::string>{"big.mdb"});
        EXPECT_EQ(readFile(out / "big.mdb"), "the database before");
    } else {
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::vector<std::string> expected = bound.extracted;
        expected.push_back("big.mdb");
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(listFolder(out), expected);
        for (const std::string& name : bound.extracted) {
            EXPECT_EQ(readFile(out / name), readFile(dir / "source" / name)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, RarExtractBound,
    ::testing::Combine(
        ::testing::Values(
            ExtractBound{"no_room_for_every_member", {}, {{"RAR_FAULT_FREE_BYTES", "1048576"}}, {}},
            ExtractBound{
                "no_room_for_the_named_member", {"BIG.mdb"}, {{"RAR_FAULT_FREE_BYTES", "1048576"}}, {}},
            ExtractBound{"room_for_the_named_member",
                         {"small.ldb"},
                         {{"RAR_FAULT_FREE_BYTES", "1048576"}},
                         {"small.ldb"}},
            ExtractBound{
                "room_for_every_member", {}, {{"RAR_FAULT_FREE_BYTES", "4194304"}}, {"big.mdb", "small.ldb"}},
            ExtractBound{"disk_fills_while_writing", {}, {{"RAR_FAULT_DISK_BYTES", "1048576"}}, {}}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::get<0>(info.param).what + (std::get<1>(info.param) ? "_encrypted" : "");
    });

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    }
    return value;
}

void putLittle32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

TEST(RarExtractBound, AMemberHoldingMoreThanDeclaredIsStoppedAndRemoved) {
    for (const std::string& key : {std::string(), kKey}) {
        SCOPED_TRACE(key.empty() ? "plain" : "encrypted");
        TempFolder dir;
        const fs::path archive = twoMemberArchive(dir.path(), key);
        // The first member's original size, in its local header and in the central directory, says 1000
        // bytes; its data inflate to 2 MiB.
        std::string zip = readFile(archive);
        ASSERT_EQ(little32(zip, 0), 0x04034b50u);
        putLittle32(zip, 22, 1000);
        const auto central = zip.find(std::string("PK\x01\x02", 4));
        ASSERT_NE(central, std::string::npos);
        putLittle32(zip, central + 24, 1000);
        writeFile(archive, zip);
        const fs::path out = dir / "out";
        fs::create_directories(out);

        const RunResult extracted = runRar(out, withKey({"e", "-y", archive.string()}, key));
        EXPECT_EQ(extracted.exitCode, 3);
        EXPECT_NE(extracted.errors.find("holds more than the archive declares"), std::string::npos)
            << extracted.errors;
        EXPECT_TRUE(listFolder(out).empty());

        const RunResult tested = runRar(out, withKey({"t", "-y", archive.string()}, key));
        EXPECT_EQ(tested.exitCode, 3);
        EXPECT_TRUE(listFolder(out).empty());
    }
}

void appendLittle(std::string& bytes, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A ZIP whose one stored member holds `held` bytes where its directory declares `declared`: the compressed
// size (what is read) agrees with what is there, the size it claims to unpack to does not.
std::string archiveDeclaringMore(const std::string& name, const std::string& held, std::uint32_t declared) {
    std::string zip;
    appendLittle(zip, 0x04034b50, 4);  // local header
    appendLittle(zip, 20, 2);
    appendLittle(zip, 0, 2);  // flags
    appendLittle(zip, 0, 2);  // stored
    appendLittle(zip, 0, 2);
    appendLittle(zip, 0x21, 2);  // 1 January 1980
    appendLittle(zip, 0, 4);     // no checksum is looked at before the data end
    appendLittle(zip, held.size(), 4);
    appendLittle(zip, declared, 4);
    appendLittle(zip, name.size(), 2);
    appendLittle(zip, 0, 2);
    zip += name + held;
    const std::size_t directory = zip.size();
    appendLittle(zip, 0x02014b50, 4);  // central directory
    appendLittle(zip, 20, 2);
    appendLittle(zip, 20, 2);
    appendLittle(zip, 0, 2);
    appendLittle(zip, 0, 2);
    appendLittle(zip, 0, 2);
    appendLittle(zip, 0x21, 2);
    appendLittle(zip, 0, 4);
    appendLittle(zip, held.size(), 4);
    appendLittle(zip, declared, 4);
    appendLittle(zip, name.size(), 2);
    for (int field : {2, 2, 2, 2, 4, 4}) {  // extra, comment, disk, attributes, external attributes, offset
        appendLittle(zip, 0, field);
    }
    zip += name;
    const std::size_t directorySize = zip.size() - directory;
    appendLittle(zip, 0x06054b50, 4);
    appendLittle(zip, 0, 4);
    appendLittle(zip, 1, 2);
    appendLittle(zip, 1, 2);
    appendLittle(zip, directorySize, 4);
    appendLittle(zip, directory, 4);
    appendLittle(zip, 0, 2);
    return zip;
}

// A member that holds less than it declares is damaged: never made up with zeros to the declared size and
// passed as whole.
TEST(RarExtractBound, AMemberShorterThanItDeclaresIsDamagedAndNeverWritten) {
    for (const std::string& held : {std::string(), std::string("only this")}) {
        SCOPED_TRACE(held.size());
        TempFolder dir;
        writeFile(dir / "arhiv.rar", archiveDeclaringMore("medikant.mdb", held, 50'000'000));

        const RunResult extracted = runRar(dir.path(), {"e", "-y", "arhiv.rar"});
        const RunResult tested = runRar(dir.path(), {"t", "-y", "arhiv.rar"});

        EXPECT_EQ(extracted.exitCode, 3) << extracted.errors;
        EXPECT_NE(extracted.errors.find("50000000"), std::string::npos) << extracted.errors;
        EXPECT_EQ(tested.exitCode, 3) << tested.errors;
        EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"arhiv.rar"});
    }
}

// The same for an encrypted member, whose data (and authentication code) are whole: the directory declares
// more than its data hold.
TEST(RarExtractBound, AnEncryptedMemberShorterThanItDeclaresIsDamagedAndNeverWritten) {
    TempFolder dir;
    writeFile(dir / "medikant.mdb", textBytes(100 << 10, 33));
    ASSERT_EQ(runRar(dir.path(), withKey({"a", "arhiv", "medikant.mdb"}, kKey)).exitCode, 0);
    std::string zip = readFile(dir / "arhiv.rar");
    const auto central = zip.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    putLittle32(zip, central + 24, 50'000'000);
    writeFile(dir / "arhiv.rar", zip);
    const fs::path out = dir / "out";
    fs::create_directories(out);

    const RunResult extracted = runRar(out, withKey({"e", "-y", (dir / "arhiv.rar").string()}, kKey));
    const RunResult tested = runRar(dir.path(), withKey({"t", "-y", "arhiv.rar"}, kKey));

    EXPECT_EQ(extracted.exitCode, 3) << extracted.errors;
    EXPECT_NE(extracted.errors.find("50000000"), std::string::npos) << extracted.errors;
    EXPECT_EQ(tested.exitCode, 3) << tested.errors;
    EXPECT_TRUE(listFolder(out).empty());
}

}  // namespace
}  // namespace rartest
