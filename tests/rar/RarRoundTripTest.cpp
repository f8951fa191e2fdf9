// Packing and reading back: members around the size of the pieces that are deflated in parallel, members
// that cannot shrink, many members. Every archive is read by every ZIP reader at hand and by rar itself.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdint>
#include <string>
#include <vector>

#include "RarHarness.h"

namespace rartest {
namespace {

constexpr std::size_t kBlock = 256 * 1024;  // the piece each compression thread deflates

// Random bytes repeated every 20 KiB: every piece after the first finds its matches in the piece before,
// through the 32 KiB dictionary it is handed; a piece deflated without it would not read back.
// Random bytes in which every 64 KiB holds a run of zeros of the given share: deflate shrinks such data by
// little more than that share.
std::string zeroRunsIn(std::size_t size, double share, unsigned seed) {
    std::string data = randomBytes(size, seed);
    constexpr std::size_t kSample = 64 * 1024;
    const auto run = static_cast<std::size_t>(double(kSample) * share);
    for (std::size_t at = 0; at < size; at += kSample) {
        const std::size_t start = at + 1000;
        for (std::size_t i = start; i < std::min(size, start + run); ++i) {
            data[i] = '\0';
        }
    }
    return data;
}

std::string repeatedPattern(std::size_t size) {
    const std::string pattern = randomBytes(20 * 1024, 5);
    std::string data;
    while (data.size() < size) {
        data += pattern;
    }
    data.resize(size);
    return data;
}

struct Member {
    std::string name;
    std::string data;
    int method;  // 0 stored, 8 deflated
};

struct RoundTripCase {
    std::string what;
    std::vector<Member> members;
    std::string threads;                // RAR_THREADS, "" for the default
    std::uintmax_t largestArchive = 0;  // an upper bound on the archive's size, 0 for none
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.what;
}

std::vector<Member> manyMembers() {
    std::vector<Member> members;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "member " + std::to_string(i) + (i % 3 == 0 ? ".jpg" : ".txt");
        if (i % 3 == 0) {
            members.push_back({name, randomBytes(1000 + 997 * static_cast<std::size_t>(i), i), 0});
        } else {
            members.push_back({name, textBytes(500 + 4001 * static_cast<std::size_t>(i), i), 8});
        }
    }
    return members;
}

class RarRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RarRoundTrip, EveryReaderReadsBackTheSameBytes) {
    TempFolder dir;
    const fs::path source = dir / "source";
    const fs::path work = dir / "work";
    fs::create_directories(source);
    fs::create_directories(work);
    std::vector<std::string> arguments = {"a", "arhiv"};
    std::vector<ExpectedMember> expected;
    for (const Member& member : GetParam().members) {
        writeFile(source / member.name, member.data);
        arguments.push_back((source / member.name).string());
        expected.push_back({member.name, source / member.name, member.method});
    }
    Environment environment;
    if (!GetParam().threads.empty()) {
        environment.emplace_back("RAR_THREADS", GetParam().threads);
    }

    const RunResult packed = runRar(work, arguments, environment);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    EXPECT_EQ(packed.errors, "");
    const std::vector<int> figures = progressFigures(packed.output);
    EXPECT_TRUE(!figures.empty() && figures.back() == 100) << packed.output;
    std::size_t total = 0;
    for (const Member& member : GetParam().members) {
        total += member.data.size();
    }
    if (total >= (2 << 20)) {
        EXPECT_GE(figures.size(), 5u) << packed.output;
    }
    EXPECT_EQ(listFolder(work), std::vector<std::string>{"arhiv.rar"});
    if (GetParam().largestArchive > 0) {
        EXPECT_LE(fs::file_size(work / "arhiv.rar"), GetParam().largestArchive);
    }

    expectEveryReaderAgrees(work / "arhiv.rar", expected, dir / "out");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RarRoundTrip,
    ::testing::Values(
        RoundTripCase{"empty_file", {{"empty.mdb", "", 0}}, ""},
        RoundTripCase{"one_byte", {{"one.txt", "x", 0}}, ""},
        RoundTripCase{"one_block", {{"block.mdb", textBytes(kBlock, 1), 8}}, ""},
        RoundTripCase{"block_less_one", {{"block.mdb", textBytes(kBlock - 1, 2), 8}}, ""},
        RoundTripCase{"block_and_one", {{"block.mdb", textBytes(kBlock + 1, 3), 8}}, ""},
        RoundTripCase{"matches_across_pieces", {{"pattern.mdb", repeatedPattern(9 * kBlock + 7), 8}}, ""},
        RoundTripCase{
            "matches_across_pieces_one_thread", {{"pattern.mdb", repeatedPattern(3 * kBlock + 7), 8}}, "1"},
        RoundTripCase{"incompressible_stored",
                      {{"scan.jpg", randomBytes(3 * kBlock + 5, 9), 0},
                       {"scan.pdf.txt", randomBytes(70 * 1024, 10) + textBytes(kBlock, 10), 0},
                       {"notes.jpg", textBytes(kBlock, 11), 8}},
                      ""},
        // Data that shrink by 1 or 2 % are not worth deflating; from 3 % on they are.
        RoundTripCase{"shrinking_by_one_or_two_percent_stored",
                      {{"skoraj1.mdb", zeroRunsIn(3 * kBlock, 0.01, 12), 0},
                       {"skoraj2.mdb", zeroRunsIn(3 * kBlock, 0.02, 13), 0},
                       {"dovolj.mdb", zeroRunsIn(3 * kBlock, 0.05, 14), 8}},
                      ""},
        RoundTripCase{"many_members", manyMembers(), "8"}),
    [](const auto& info) { return info.param.what; });

// The same with a key: every member that holds data is WinZip AES-256, its pieces encrypted as they are
// written. Sizes around the AES block (16 bytes) and the piece, a stored member, many members, and zip64
// records (forced from a small size by RAR_TEST_ZIP64_FROM, so that every reader meets them without
// gigabytes being written; the 5 GiB member is in rar_large_tests).
const std::string kKey = "7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FA";

struct KeyedCase {
    std::string what;
    std::vector<Member> members;
    Environment environment = {};
    bool zip64 = false;  // zip64 records must be in the archive
};

void PrintTo(const KeyedCase& c, std::ostream* out) {
    *out << c.what;
}

class RarEncryptedRoundTrip : public ::testing::TestWithParam<KeyedCase> {};

TEST_P(RarEncryptedRoundTrip, EveryReaderWithTheKeyReadsBackTheSameBytes) {
    TempFolder dir;
    const fs::path source = dir / "source";
    const fs::path work = dir / "work";
    fs::create_directories(source);
    fs::create_directories(work);
    std::vector<std::string> arguments = {"a", "arhiv"};
    std::vector<ExpectedMember> expected;
    for (const Member& member : GetParam().members) {
        writeFile(source / member.name, member.data);
        arguments.push_back((source / member.name).string());
        expected.push_back({member.name, source / member.name, member.method});
    }

    const RunResult packed = runRar(work, withKey(arguments, kKey), GetParam().environment);
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    EXPECT_EQ(packed.errors, "");
    const std::vector<int> figures = progressFigures(packed.output);
    EXPECT_TRUE(!figures.empty() && figures.back() == 100) << packed.output;
    EXPECT_EQ(listFolder(work), std::vector<std::string>{"arhiv.rar"});
    const std::string zip = readFile(work / "arhiv.rar");
    EXPECT_EQ(zip.find(std::string("PK\x06\x06", 4)) != std::string::npos, GetParam().zip64);
    EXPECT_EQ(zip.find(kKey), std::string::npos);

    expectEveryReaderAgreesWithKey(work / "arhiv.rar", expected, dir / "out", kKey);
}

std::vector<Member> bytesOfEverySize(std::initializer_list<std::size_t> sizes) {
    std::vector<Member> members;
    for (const std::size_t size : sizes) {
        members.push_back(
            {"m" + std::to_string(size) + ".mdb", textBytes(size, static_cast<unsigned>(size)), 8});
    }
    return members;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, RarEncryptedRoundTrip,
    ::testing::Values(
        KeyedCase{"empty_file", {{"empty.mdb", "", 0}}}, KeyedCase{"one_byte", {{"one.txt", "x", 0}}},
        KeyedCase{"around_the_aes_block", bytesOfEverySize({15, 16, 17, 31, 32, 33})},
        KeyedCase{"one_block", {{"block.mdb", textBytes(kBlock, 1), 8}}},
        KeyedCase{"block_less_one", {{"block.mdb", textBytes(kBlock - 1, 2), 8}}},
        KeyedCase{"block_and_one", {{"block.mdb", textBytes(kBlock + 1, 3), 8}}},
        KeyedCase{"matches_across_pieces", {{"pattern.mdb", repeatedPattern(9 * kBlock + 7), 8}}},
        KeyedCase{
            "one_thread", {{"pattern.mdb", repeatedPattern(3 * kBlock + 7), 8}}, {{"RAR_THREADS", "1"}}},
        KeyedCase{"stored_beside_deflated",
                  {{"scan.jpg", randomBytes(3 * kBlock + 5, 9), 0},
                   {"prazna.txt", "", 0},
                   {"notes.jpg", textBytes(kBlock, 11), 8}}},
        KeyedCase{"many_members", manyMembers(), {{"RAR_THREADS", "8"}}},
        // Encrypted data of several MiB: read, authenticated and decrypted ahead on a second thread.
        KeyedCase{"read_ahead",
                  {{"scan.jpg", randomBytes(3 * (1 << 20) + 11, 17), 0},
                   {"zeros.mdb", zeroRunsIn(4 * (1 << 20), 0.1, 18), 8}}},
        KeyedCase{"zip64_records",
                  {{"scan.jpg", randomBytes(kBlock + 3, 15), 0},
                   {"prazna.txt", "", 0},
                   {"velika.mdb", textBytes(2 * kBlock + 9, 16), 8},
                   {"za.txt", "after the big one", 0}},
                  {{"RAR_TEST_ZIP64_FROM", "1000"}},
                  true}),
    [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace rartest
