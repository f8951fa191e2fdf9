/*
 * Finds and reads a ZIP archive's central directory. read locates the end record in the file's
 * last 64 KiB plus 22 bytes, follows the zip64 locator when one sits just before it, checks that
 * the directory fills the bytes right before the end record or zip64 record, then reads it whole
 * and hands it to parseEntries, which fills entries_. Each failure goes through fail, which keeps
 * the reason for error(). readAt reads by offset with pread, so the descriptor's file position is
 * left alone.
 */
#include "zip_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip_format.h"

namespace rar {

namespace {

// The end record is followed by at most a 64 KiB comment.
constexpr std::uint64_t kEndSearch = zip::kEndOfDirectorySize + 0xFFFF;
// A larger directory is no directory this archiver wrote or could use.
constexpr std::uint64_t kLargestDirectory = 256ULL << 20;

}  // namespace

bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset) {
    auto* at = static_cast<char*>(into);
    // pread may return fewer bytes than asked; the loop continues from where it stopped and
    // retries when interrupted by a signal.
    while (size > 0) {
        const ssize_t got = ::pread(fd, at, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                // A read of 0 bytes means the file ended; errno is cleared so callers can tell
                // this from an I/O error.
                errno = 0;
            }
            return false;
        }
        at += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

unsigned DirectoryEntry::unixMode() const {
    // The high byte of madeBy names the host; only for Unix does the top half of the attributes
    // hold a mode, e.g. 0x41ED0000 >> 16 gives 040755, a directory.
    return (madeBy >> 8) == zip::kHostUnix ? externalAttributes >> 16 : 0;
}

bool DirectoryEntry::isFolder() const {
    if (!name.empty() && name.back() == '/') {
        return true;
    }
    const unsigned mode = unixMode();
    if (mode != 0) {
        return S_ISDIR(mode);
    }
    return (externalAttributes & 0x10) != 0;  // the MS-DOS folder attribute
}

std::time_t DirectoryEntry::modificationTime() const {
    return modified ? *modified : zip::fromDosDateTime(dosTime);
}

bool ZipDirectory::anyAes() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const DirectoryEntry& e) { return e.aes; });
}

bool ZipDirectory::fail(const std::string& why) {
    error_ = why;
    return false;
}

bool ZipDirectory::read(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return fail(std::strerror(errno));
    }
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    if (fileSize_ < zip::kEndOfDirectorySize) {
        return fail("too short for an archive");
    }
    const std::uint64_t tailSize = std::min(fileSize_, kEndSearch);
    const std::uint64_t tailStart = fileSize_ - tailSize;
    std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
    if (!readAt(fd, tail.data(), tail.size(), tailStart)) {
        return fail(errno != 0 ? std::strerror(errno) : "the file ended early");
    }
    // The last end record whose comment reaches exactly to the end of the file.
    std::optional<std::size_t> end;
    // Scans backwards from the last place a 22-byte record fits: with a 22-byte tail `at` starts
    // at 1, is tested as 1 > 0 and becomes 0. A signature inside a comment is passed over unless
    // its own comment length, at offset 20, ends the record exactly at the file's end.
    for (std::size_t at = tail.size() - zip::kEndOfDirectorySize + 1; at-- > 0;) {
        if (zip::get32(&tail[at]) == zip::kEndOfDirectory &&
            at + zip::kEndOfDirectorySize + zip::get16(&tail[at + 20]) == tail.size()) {
            end = at;
            break;
        }
    }
    if (!end) {
        return fail("no end of the central directory");
    }
    const unsigned char* record = &tail[*end];
    const std::uint64_t endAt = tailStart + *end;
    // Offsets 4 and 6 are disk numbers and 8 the entries on this disk; a single-volume archive has
    // 0, 0 and the same count as offset 10.
    std::uint64_t count = zip::get16(record + 10);
    std::uint64_t directorySize = zip::get32(record + 12);
    std::uint64_t directoryStart = zip::get32(record + 16);
    if (zip::get16(record + 4) != 0 || zip::get16(record + 6) != 0 || zip::get16(record + 8) != count) {
        return fail("an archive of several volumes");
    }
    std::uint64_t directoryEnd = endAt;
    // zip64: the locator right before the end record points at the zip64 end record.
    if (endAt >= zip::kZip64LocatorSize) {
        unsigned char locator[zip::kZip64LocatorSize];
        if (!readAt(fd, locator, sizeof locator, endAt - zip::kZip64LocatorSize)) {
            return fail("cannot read the zip64 locator");
        }
        if (zip::get32(locator) == zip::kZip64Locator) {
            const std::uint64_t recordAt = zip::get64(locator + 8);
            unsigned char zip64[zip::kZip64EndOfDirectorySize];
            // The 56-byte zip64 record must lie wholly before the locator; the subtraction in the
            // second test is reached only after the first shows it cannot wrap.
            if (endAt < zip::kZip64LocatorSize + sizeof zip64 ||
                recordAt > endAt - zip::kZip64LocatorSize - sizeof zip64 ||
                !readAt(fd, zip64, sizeof zip64, recordAt) ||
                zip::get32(zip64) != zip::kZip64EndOfDirectory) {
                return fail("a damaged zip64 end record");
            }
            count = zip::get64(zip64 + 32);
            directorySize = zip::get64(zip64 + 40);
            directoryStart = zip::get64(zip64 + 48);
            // With zip64 the directory ends where the zip64 record starts, not at the end record.
            directoryEnd = recordAt;
        }
    }
    // The directory must fill exactly the bytes before its end: start 1000 and size 460 require
    // the end at 1460; the first test keeps the subtraction from wrapping.
    if (directoryStart > directoryEnd || directorySize != directoryEnd - directoryStart) {
        return fail("the central directory is not where the end record says");
    }
    // Each central header takes at least 46 bytes, so a 460-byte directory holds at most 10
    // entries; this bounds parseEntries' loop, and the size limit bounds the buffer, before the
    // directory is read.
    if (directorySize > kLargestDirectory || count > directorySize / zip::kCentralHeaderSize) {
        return fail("an implausible central directory");
    }
    std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
    if (!readAt(fd, directory.data(), directory.size(), directoryStart)) {
        return fail("cannot read the central directory");
    }
    // Each member's local header must start before the directory; the "|| fail" form records the
    // reason while keeping false as the result.
    return parseEntries(directory, count) &&
           (std::all_of(entries_.begin(), entries_.end(),
                        [&](const DirectoryEntry& e) { return e.localOffset < directoryStart; }) ||
            fail("a member lies outside the archive"));
}

bool ZipDirectory::parseEntries(const std::vector<unsigned char>& directory, std::uint64_t count) {
    std::size_t at = 0;
    entries_.clear();
    for (std::uint64_t i = 0; i < count; ++i) {
        // `at` only advances by a record size already checked to fit, so it stays within the
        // directory and the subtraction cannot wrap.
        if (directory.size() - at < zip::kCentralHeaderSize ||
            zip::get32(&directory[at]) != zip::kCentralHeader) {
            return fail("a damaged central directory");
        }
        const unsigned char* h = &directory[at];
        const std::size_t nameLength = zip::get16(h + 28);
        const std::size_t extraLength = zip::get16(h + 30);
        const std::size_t commentLength = zip::get16(h + 32);
        // The name, extra field and comment follow the fixed 46 bytes, so the next header starts
        // recordSize bytes on.
        const std::size_t recordSize = zip::kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (directory.size() - at < recordSize) {
            return fail("a damaged central directory");
        }
        DirectoryEntry entry;
        entry.madeBy = zip::get16(h + 4);
        entry.flags = zip::get16(h + 8);
        entry.method = zip::get16(h + 10);
        entry.realMethod = entry.method;
        entry.dosTime = zip::get32(h + 12);
        entry.crc = zip::get32(h + 16);
        entry.compressedSize = zip::get32(h + 20);
        entry.size = zip::get32(h + 24);
        entry.externalAttributes = zip::get32(h + 38);
        entry.localOffset = zip::get32(h + 42);
        entry.name.assign(reinterpret_cast<const char*>(h + zip::kCentralHeaderSize), nameLength);
        const unsigned char* extra = h + zip::kCentralHeaderSize + nameLength;
        std::size_t e = 0;
        while (e + 4 <= extraLength) {
            const std::uint16_t id = zip::get16(extra + e);
            const std::size_t length = zip::get16(extra + e + 2);
            const unsigned char* field = extra + e + 4;
            // An extra field that runs past the declared extra length ends the scan, keeping what
            // the earlier fields gave.
            if (e + 4 + length > extraLength) {
                break;
            }
            if (id == zip::kZip64Field) {
                // Only the values whose 32-bit fields are full, in this order.
                std::size_t f = 0;
                // Each value is checked while it still holds its 32-bit form; e.g. with only
                // localOffset at 0xFFFFFFFF, the field's first 8 bytes are the offset.
                for (std::uint64_t* value : {&entry.size, &entry.compressedSize, &entry.localOffset}) {
                    if (*value == zip::kInZip64) {
                        if (f + 8 > length) {
                            return fail("a damaged zip64 field of " + entry.name);
                        }
                        *value = zip::get64(field + f);
                        f += 8;
                    }
                }
            } else if (id == zip::kTimestampField && length >= 5 && (field[0] & 1) != 0) {
                // Bit 0 of the flags byte says a modification time follows; it is read as a signed
                // 32-bit count of seconds, so values from 2^31 up become negative times.
                entry.modified = static_cast<std::time_t>(static_cast<std::int32_t>(zip::get32(field + 1)));
            } else if (id == zip::kAesField && length >= 7 && field[2] == 'A' && field[3] == 'E') {
                // The field is read for any method, but the member counts as AES only when its
                // stored method is 99.
                entry.aes = entry.method == zip::kAes;
                entry.aesVersion = zip::get16(field);
                entry.aesStrength = field[4];
                entry.realMethod = zip::get16(field + 5);
            }
            e += 4 + length;
        }
        if (entry.method == zip::kAes && !entry.aes) {
            return fail("'" + entry.name + "' is marked as WinZip AES without its extra field");
        }
        entries_.push_back(std::move(entry));
        at += recordSize;
    }
    return true;
}

}  // namespace rar
