/*
 * Writes a zip archive whose non-empty members are WinZip AES (AE-2) encrypted, member by member:
 * beginMember, any number of write calls, endMember, and finally finish. Every byte goes out with
 * pwrite at a tracked position_, so a local header is written first and its CRC and sizes are
 * patched in once the data are known. Each encrypted member gets a fresh salt and derived keys,
 * made ahead on the worker pool after useWorkers and inline otherwise, and cipher_ and mac_ are
 * restarted for it. members_ keeps what finish needs to lay out the central directory and end
 * records, and the first failure stays in error_ and refuses everything after it.
 */
#include "aes_zip_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "worker_pool.h"
#include "zip_format.h"

namespace rar {

namespace {

// Size of one encrypt-and-write step in write(), and so of buffer_.
constexpr std::size_t kPiece = 256 * 1024;
// Version made by: the Unix host in the high byte and 63 in the low byte, used in central headers
// and the zip64 end record.
constexpr std::uint16_t kMadeBy = (zip::kHostUnix << 8) | 63;
constexpr std::uint16_t kNeedsAes = 51;
constexpr std::uint16_t kNeedsZip64 = 45;
constexpr std::uint16_t kNeedsDeflate = 20;
constexpr std::uint16_t kNeedsStore = 10;

// For the tests: RAR_TEST_ZIP64_FROM=n writes every size and offset from n bytes on as zip64 would hold
// one past 4 GiB, so that the zip64 records of an encrypted archive are read back by every reader without
// writing gigabytes. Unset, the limit is the format's.
std::uint64_t zip64Limit() {
    // Only a whole decimal number below the format's limit is taken: "123x" leaves end on the 'x'
    // and is ignored, as is any value at or above kInZip64.
    const char* value = std::getenv("RAR_TEST_ZIP64_FROM");
    if (value != nullptr && *value != '\0') {
        char* end = nullptr;
        const unsigned long long limit = std::strtoull(value, &end, 10);
        if (end != nullptr && *end == '\0' && limit < zip::kInZip64) {
            return limit;
        }
    }
    return zip::kInZip64;
}

// Encryption decides first, then zip64, then the method: an encrypted member needs 51 even with
// zip64, a plain zip64 one 45, a plain deflated one 20, a plain stored one 10.
std::uint16_t versionNeeded(bool encrypted, bool zip64, std::uint16_t method) {
    if (encrypted) {
        return kNeedsAes;
    }
    if (zip64) {
        return kNeedsZip64;
    }
    return method == zip::kDeflated ? kNeedsDeflate : kNeedsStore;
}

}  // namespace

AesZipWriter::AesZipWriter(int fd, const std::string& key) : fd_(fd), key_(key), zip64From_(zip64Limit()) {
    // The failure is kept in error_, so every later beginMember and finish returns false with this
    // message.
    if (!aesGivesKnownAnswer()) {
        error_ = "the cryptographic library does not encrypt as it must (AES-256 known answer)";
    }
}

void AesZipWriter::useWorkers(WorkerPool& pool, std::size_t members) {
    pool_ = &pool;
    // secretsWanted_ caps the salts made ahead in all, so no more are made than members announced.
    secretsWanted_ = members;
    makeSecretsAhead();
}

void AesZipWriter::makeSecretsAhead() {
    // Up to twice the thread count are kept in flight, e.g. 8 for a pool of 4; with one thread or
    // no pool, just 1.
    const std::size_t ahead = pool_ == nullptr || pool_->threads() == 1 ? 1 : 2 * pool_->threads();
    while (pool_ != nullptr && pending_.size() < ahead && secretsWanted_ > 0) {
        auto secrets = std::make_shared<Secrets>();
        // The task captures the caller's string that key_ refers to, not the writer, and a
        // shared_ptr to its Secrets, which stay alive for whichever side holds them last.
        const std::string& key = key_;
        pending_.push_back({secrets, pool_->submit([secrets, &key] {
                                secrets->made =
                                    newSalt(secrets->salt) && secrets->keys.derive(key, secrets->salt);
                            })});
        --secretsWanted_;
    }
}

std::shared_ptr<AesZipWriter::Secrets> AesZipWriter::nextSecrets() {
    // Nothing queued (no pool, after finish, or more encrypted members than announced): salt and
    // keys are made on this thread.
    if (pending_.empty()) {
        auto secrets = std::make_shared<Secrets>();
        secrets->made = newSalt(secrets->salt) && secrets->keys.derive(key_, secrets->salt);
        return secrets;
    }
    PendingSecrets pending = std::move(pending_.front());
    pending_.pop_front();
    try {
        // Results are taken in the order they were submitted; get() passes on an exception stored
        // in the future.
        pool_->wait(pending.done);
        pending.done.get();
    } catch (const std::exception&) {
        pending.secrets->made = false;  // out of memory: the member fails
    }
    // Each taken result is replaced at once, keeping the queue full while secretsWanted_ lasts.
    makeSecretsAhead();
    return pending.secrets;
}

bool AesZipWriter::put(const void* data, std::size_t size, std::uint64_t at) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Writes at an absolute offset without moving the descriptor's file position, which lets
        // endMember revisit a local header; a short write continues where it stopped and EINTR is
        // retried.
        const ssize_t done = ::pwrite(fd_, bytes, size, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return fail(done < 0 ? std::strerror(errno) : "nothing was written");
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
        at += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool AesZipWriter::append(const std::string& bytes) {
    // position_ advances only once the whole string is written.
    if (!put(bytes.data(), bytes.size(), position_)) {
        return false;
    }
    position_ += bytes.size();
    return true;
}

// Returns false so that callers can write return fail(...).
bool AesZipWriter::fail(const std::string& why) {
    error_ = why;
    return false;
}

std::string AesZipWriter::aesField(const Member& member) const {
    std::string field;
    zip::put16(field, zip::kAesField);
    // Seven bytes follow: the vendor version (2), "AE" (2), the strength (1) and the real method
    // (2), since the headers' method field says AES.
    zip::put16(field, 7);
    zip::put16(field, kAesVersion2);
    field.append("AE");
    field.push_back(static_cast<char>(kAesStrength256));
    zip::put16(field, member.method);
    return field;
}

bool AesZipWriter::beginMember(const std::string& name, const struct stat& info, bool deflated) {
    // The first error is final: no member starts after it.
    if (!error_.empty()) {
        return false;
    }
    if (name.size() > 0xFFFF) {
        return fail("a name is too long for the archive");
    }
    Member member;
    member.name = name;
    member.dosTime = zip::dosDateTime(info.st_mtim.tv_sec);
    member.timestamp = zip::timestampField(info.st_mtim.tv_sec);
    member.mode = S_IFREG | (info.st_mode & 0777);
    // The size comes from stat: a file empty at that moment becomes a plain stored member with no
    // salt.
    member.encrypted = info.st_size > 0;
    member.method = deflated ? zip::kDeflated : zip::kStored;
    member.offset = position_;
    // The local header is written before the data: members that come within a sixteenth (and a little) of
    // the limit carry zip64 sizes there, since a deflated member never grows by more than a small fraction
    // and encryption adds 28 bytes. From 3.75 GiB on with the format's limit.
    const std::uint64_t margin = std::min(zip64From_, zip64From_ / 16 + 1024);
    member.zip64Local = static_cast<std::uint64_t>(info.st_size) >= zip64From_ - margin;

    std::string extra;
    if (member.zip64Local) {
        // The zip64 field comes first in the extra, so endMember finds its two 64-bit sizes at
        // kLocalHeaderSize + name length + 4 past the member's offset.
        zip::put16(extra, zip::kZip64Field);
        zip::put16(extra, 16);
        zip::put64(extra, 0);  // the sizes, filled in after the data
        zip::put64(extra, 0);
    }
    extra += member.timestamp;
    if (member.encrypted) {
        extra += aesField(member);
    }
    std::string header;
    zip::put32(header, zip::kLocalHeader);
    zip::put16(header, versionNeeded(member.encrypted, member.zip64Local, member.method));
    zip::put16(header, zip::kFlagUtf8Names | (member.encrypted ? zip::kFlagEncrypted : 0));
    // For an encrypted member the real method goes into the AES extra field instead.
    zip::put16(header, member.encrypted ? zip::kAes : member.method);
    zip::put32(header, member.dosTime);
    zip::put32(header, 0);  // CRC-32: none for an AE-2 member, filled in for a plain one
    // The size fields are the zip64 marker when the extra field carries the sizes, else 0 for now;
    // endMember fills in either case.
    zip::put32(header, member.zip64Local ? zip::kInZip64 : 0);
    zip::put32(header, member.zip64Local ? zip::kInZip64 : 0);
    zip::put16(header, static_cast<std::uint16_t>(name.size()));
    zip::put16(header, static_cast<std::uint16_t>(extra.size()));
    header += name;
    header += extra;

    if (member.encrypted) {
        // Taken in member order, so each salt serves a single member.
        const std::shared_ptr<Secrets> secrets = nextSecrets();
        if (!secrets->made) {
            return fail(
                "cannot make the member's salt and keys (the system's random source or the "
                "cryptographic library failed)");
        }
        if (!cipher_.start(secrets->keys.cipherKey()) || !mac_.start(secrets->keys.macKey(), 32)) {
            return fail("the cryptographic library failed");
        }
        // Salt and password check open the member's data; compressedSize does not count them yet,
        // endMember adds kAesOverhead for them and the code.
        header.append(reinterpret_cast<const char*>(secrets->salt), kAesSaltSize);
        header.append(reinterpret_cast<const char*>(secrets->keys.check()), kAesCheckSize);
    }
    // The member is recorded and opened before the header is written, so a failed write leaves it
    // open with error_ set.
    members_.push_back(std::move(member));
    open_ = true;
    return append(header);
}

bool AesZipWriter::write(const void* data, std::size_t size) {
    // A plain member takes only empty writes, since it was made plain for having no data.
    if (!open_ || (!members_.back().encrypted && size > 0)) {
        return fail("data for a member that holds none");
    }
    Member& member = members_.back();
    const auto* in = static_cast<const unsigned char*>(data);
    buffer_.resize(kPiece);
    while (size > 0) {
        const std::size_t piece = std::min(size, kPiece);
        // The MAC covers the ciphertext, and cipher_ is restarted only in beginMember, not between
        // pieces or calls: 600 KiB in one call goes out as 256, 256 and 88 KiB.
        if (!cipher_.apply(in, buffer_.data(), piece) || !mac_.update(buffer_.data(), piece)) {
            return fail("the cryptographic library failed");
        }
        if (!put(buffer_.data(), piece, position_)) {
            return false;
        }
        position_ += piece;
        member.compressedSize += piece;
        in += piece;
        size -= piece;
    }
    return true;
}

bool AesZipWriter::endMember(std::uint64_t size, std::uint32_t crc) {
    if (!open_) {
        return fail("no member to end");
    }
    // Cleared first, so the member counts as ended even when what follows fails.
    open_ = false;
    Member& member = members_.back();
    if (member.encrypted) {
        unsigned char code[kAesCodeSize];
        // The code is written right after the ciphertext and is not itself fed to the MAC.
        if (!mac_.finish(code)) {
            return fail("the cryptographic library failed");
        }
        if (!append(std::string(reinterpret_cast<const char*>(code), kAesCodeSize))) {
            return false;
        }
        member.compressedSize += kAesOverhead;
    } else {
        member.crc = crc;
    }
    member.size = size;
    std::string sizes;
    zip::put32(sizes, member.crc);
    if (member.zip64Local) {
        // Offset 14 of the local header is the CRC, followed by the 32-bit compressed size and
        // size; with zip64 those two stay markers and only the CRC is written here.
        if (!put(sizes.data(), sizes.size(), member.offset + 14)) {
            return false;
        }
        sizes.clear();
        // Uncompressed size before compressed, the order of the zip64 field.
        zip::put64(sizes, member.size);
        zip::put64(sizes, member.compressedSize);
        return put(sizes.data(), sizes.size(),
                   member.offset + zip::kLocalHeaderSize + member.name.size() + 4);
    }
    // Without zip64 in the local header the sizes must fit, which fails when the file grew past
    // the limit after stat.
    if (tooBig(member.size) || tooBig(member.compressedSize)) {
        return fail("a member grew past 4 GiB without zip64 records");
    }
    zip::put32(sizes, static_cast<std::uint32_t>(member.compressedSize));
    zip::put32(sizes, static_cast<std::uint32_t>(member.size));
    return put(sizes.data(), sizes.size(), member.offset + 14);
}

bool AesZipWriter::finish() {
    // The pool goes after this: nothing more is made ahead.
    pending_.clear();
    pool_ = nullptr;
    if (!error_.empty() || open_) {
        // An earlier error keeps its own message; only a member left open is reported here.
        return error_.empty() ? fail("a member was not ended") : false;
    }
    const std::uint64_t directoryStart = position_;
    std::string directory;
    for (const Member& member : members_) {
        std::string extra;
        const bool bigSize = tooBig(member.size);
        const bool bigCompressed = tooBig(member.compressedSize);
        const bool bigOffset = tooBig(member.offset);
        // Only overflowing values go into the zip64 field, in the order size, compressed size,
        // offset: a member at 5 GiB with small sizes gets an 8-byte field holding just its offset.
        if (bigSize || bigCompressed || bigOffset) {
            zip::put16(extra, zip::kZip64Field);
            zip::put16(extra, static_cast<std::uint16_t>(8 * (bigSize + bigCompressed + bigOffset)));
            if (bigSize) {
                zip::put64(extra, member.size);
            }
            if (bigCompressed) {
                zip::put64(extra, member.compressedSize);
            }
            if (bigOffset) {
                zip::put64(extra, member.offset);
            }
        }
        // A member whose local header used zip64 announces the zip64 version here too, so both
        // headers agree.
        const bool zip64 = !extra.empty() || member.zip64Local;
        extra += member.timestamp;
        if (member.encrypted) {
            extra += aesField(member);
        }
        zip::put32(directory, zip::kCentralHeader);
        zip::put16(directory, kMadeBy);
        zip::put16(directory, versionNeeded(member.encrypted, zip64, member.method));
        zip::put16(directory, zip::kFlagUtf8Names | (member.encrypted ? zip::kFlagEncrypted : 0));
        zip::put16(directory, member.encrypted ? zip::kAes : member.method);
        zip::put32(directory, member.dosTime);
        // 0 for an encrypted member.
        zip::put32(directory, member.crc);
        zip::put32(directory,
                   bigCompressed ? zip::kInZip64 : static_cast<std::uint32_t>(member.compressedSize));
        zip::put32(directory, bigSize ? zip::kInZip64 : static_cast<std::uint32_t>(member.size));
        zip::put16(directory, static_cast<std::uint16_t>(member.name.size()));
        zip::put16(directory, static_cast<std::uint16_t>(extra.size()));
        zip::put16(directory, 0);  // comment
        zip::put16(directory, 0);  // disk
        zip::put16(directory, 0);  // internal attributes
        // The Unix mode goes in the high half of the external attributes.
        zip::put32(directory, member.mode << 16);
        zip::put32(directory, bigOffset ? zip::kInZip64 : static_cast<std::uint32_t>(member.offset));
        directory += member.name;
        directory += extra;
    }
    const std::uint64_t directorySize = directory.size();
    const std::uint64_t count = members_.size();
    // At 65535 members or more the classic count cannot hold the value, so the zip64 end record is
    // written as well.
    const bool zip64End = tooBig(directoryStart) || tooBig(directorySize) || count >= 0xFFFF;
    if (zip64End) {
        // The zip64 end record directly follows the central directory, appended to the same
        // string.
        const std::uint64_t recordAt = directoryStart + directorySize;
        zip::put32(directory, zip::kZip64EndOfDirectory);
        // The record's size counts neither its signature nor this field: 12 bytes.
        zip::put64(directory, zip::kZip64EndOfDirectorySize - 12);
        zip::put16(directory, kMadeBy);
        zip::put16(directory, kNeedsZip64);
        zip::put32(directory, 0);  // this disk
        zip::put32(directory, 0);  // the directory's disk
        zip::put64(directory, count);
        zip::put64(directory, count);
        zip::put64(directory, directorySize);
        zip::put64(directory, directoryStart);
        zip::put32(directory, zip::kZip64Locator);
        zip::put32(directory, 0);
        zip::put64(directory, recordAt);
        zip::put32(directory, 1);  // disks in all
    }
    // Clamped to the marker: 70000 members show as 0xFFFF here and as 70000 in the zip64 record.
    const auto count16 = static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count);
    zip::put32(directory, zip::kEndOfDirectory);
    zip::put16(directory, 0);
    zip::put16(directory, 0);
    zip::put16(directory, count16);
    zip::put16(directory, count16);
    zip::put32(directory, tooBig(directorySize) ? zip::kInZip64 : static_cast<std::uint32_t>(directorySize));
    zip::put32(directory,
               tooBig(directoryStart) ? zip::kInZip64 : static_cast<std::uint32_t>(directoryStart));
    zip::put16(directory, 0);  // comment
    // Directory and end records go out in one write at position_.
    return append(directory);
}

}  // namespace rar
