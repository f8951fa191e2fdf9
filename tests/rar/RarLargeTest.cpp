// A member past 4 GiB (zip64 sizes) followed by one that starts past 4 GiB (zip64 offsets), plain and
// encrypted. The file is sparse with a few marked bytes, so it costs little disk; every reader reads the
// archive back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "RarHarness.h"

namespace rartest {
namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;
// The source is sparse and the archive small, but each extracted copy is written out whole: 5 GiB, and room
// for the archive and the file system's own blocks. Encrypted, bsdtar extracts a second copy.
constexpr std::uint64_t kSpaceNeeded = 5 * kGiB + kGiB / 2;
constexpr std::uint64_t kSpaceNeededEncrypted = 2 * kSpaceNeeded;

std::uint64_t freeSpace(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return 0;
    }
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

void writeAt(int fd, std::uint64_t offset, const std::string& bytes) {
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
}

// Packs the 5 GiB member and the one after it, plain or with `key`, and reads the archive back with every
// reader.
void roundTripFiveGibibytes(const std::string& key) {
    TempFolder dir;
    const std::uint64_t needed = key.empty() ? kSpaceNeeded : kSpaceNeededEncrypted;
    if (const std::uint64_t available = freeSpace(dir.path()); available < needed) {
        GTEST_SKIP() << "the file system of " << dir.path() << " has " << available / (1 << 20)
                     << " MiB free; this test needs " << needed / (1 << 20) << " MiB";
    }
    const fs::path source = dir / "source";
    const fs::path work = dir / "work";
    fs::create_directories(source);
    fs::create_directories(work);
    {
        const int fd = ::open((source / "velika.mdb").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        writeAt(fd, 0, textBytes(1 << 20, 51));
        writeAt(fd, 4 * kGiB - 3, "across the 4 GiB mark");
        writeAt(fd, 5 * kGiB - 100, randomBytes(100, 52));
        ::close(fd);
    }
    writeFile(source / "za.txt", "after the big one");

    const RunResult packed = runRar(
        work, withKey({"a", "arhiv", (source / "velika.mdb").string(), (source / "za.txt").string()}, key));
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
    const std::vector<int> figures = progressFigures(packed.output);
    EXPECT_TRUE(figures.size() > 50 && figures.back() == 100) << packed.output;

    const std::vector<ExpectedMember> members = {{"velika.mdb", source / "velika.mdb", 8},
                                                 {"za.txt", source / "za.txt", 0}};
    if (key.empty()) {
        expectEveryReaderAgrees(work / "arhiv.rar", members, dir / "out");
    } else {
        expectEveryReaderAgreesWithKey(work / "arhiv.rar", members, dir / "out", key);
    }
}

TEST(RarLarge, FiveGibibyteMemberRoundTripsThroughZip64) {
    roundTripFiveGibibytes("");
}

// Encrypted, the member's sizes pass 4 GiB in its local header and the directory, the next member's offset
// too, and the encrypted data of the big one are read whole by every reader with the key.
TEST(RarLarge, EncryptedFiveGibibyteMemberRoundTripsThroughZip64) {
    roundTripFiveGibibytes("7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FA");
}

}  // namespace
}  // namespace rartest
