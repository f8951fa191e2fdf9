#include "rar_headers.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "zip_directory.h"
#include "zip_format.h"

namespace rar {

namespace {

constexpr std::string_view kRar4Signature("Rar!\x1A\x07\x00", 7);
constexpr std::string_view kRar5Signature("Rar!\x1A\x07\x01\x00", 8);
// libarchive looks for an archive behind a self-extracting program at every 16th byte of the first 512 KiB.
constexpr std::size_t kProgramSearch = 512 << 10;
// A RAR 5 header is at most 2 MiB (a RAR 4 header's size is a 16-bit field).
constexpr std::uint64_t kLargestHeader = 2 << 20;

// RAR 4 block types.
constexpr unsigned kRar4Archive = 0x73;
constexpr unsigned kRar4File = 0x74;
constexpr unsigned kRar4Service = 0x7A;
constexpr unsigned kRar4End = 0x7B;
// RAR 4 flags: the archive's headers are encrypted; a member continues from or into another volume; sizes
// past 4 GiB; a name in Unicode (its 8-bit form, a NUL, the Unicode form); a data size follows the header.
constexpr unsigned kRar4EncryptedHeaders = 0x0080;
constexpr unsigned kRar4Split = 0x0003;
constexpr unsigned kRar4LargeSizes = 0x0100;
constexpr unsigned kRar4UnicodeName = 0x0200;
constexpr unsigned kRar4DataFollows = 0x8000;

// RAR 5 header types and flags.
constexpr std::uint64_t kRar5Archive = 1;
constexpr std::uint64_t kRar5File = 2;
constexpr std::uint64_t kRar5Service = 3;
constexpr std::uint64_t kRar5Encryption = 4;
constexpr std::uint64_t kRar5End = 5;
constexpr std::uint64_t kRar5ExtraArea = 0x0001;
constexpr std::uint64_t kRar5DataArea = 0x0002;
constexpr std::uint64_t kRar5SkipIfUnknown = 0x0004;
constexpr std::uint64_t kRar5Split = 0x0018;
constexpr std::uint64_t kRar5FileTime = 0x0002;
constexpr std::uint64_t kRar5FileCrc = 0x0004;

constexpr char kCutShort[] = "it is cut short: a block runs past the end of the file";
constexpr char kNoEnd[] = "it is cut short: its end-of-archive block is missing";
constexpr char kBadHeader[] = "a block header is damaged";
constexpr char kBadHeaderCrc[] = "a block header is damaged: its CRC does not match";

std::uint32_t crcOf(const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

// The fields of a RAR 5 header, read one after the other; a field that runs past the header marks it broken.
class Fields {
  public:
    Fields(const unsigned char* data, std::size_t size) : at_(data), end_(data + size) {}

    // A number of 7 bits a byte, the lowest first, the top bit set on every byte but the last.
    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64 && at_ < end_; shift += 7) {
            const unsigned char byte = *at_++;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        broken_ = true;
        return 0;
    }
    std::uint32_t number32() {
        if (end_ - at_ < 4) {
            broken_ = true;
            return 0;
        }
        at_ += 4;
        return zip::get32(at_ - 4);
    }
    std::string text(std::uint64_t size) {
        if (static_cast<std::uint64_t>(end_ - at_) < size) {
            broken_ = true;
            return {};
        }
        at_ += size;
        return std::string(at_ - size, at_);
    }
    const unsigned char* at() const { return at_; }
    bool broken() const { return broken_; }

  private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool broken_ = false;
};

class Walker {
  public:
    Walker(int fd, std::uint64_t fileSize, RarHeaders& out) : fd_(fd), fileSize_(fileSize), out_(out) {}

    // From the first block after the signature to the end-of-archive block.
    void rar4(std::uint64_t at);
    void rar5(std::uint64_t at);

  private:
    // Reads `size` bytes at `at` into buffer_. False (damage noted) when the file ends first.
    bool read(std::uint64_t at, std::uint64_t size);
    void fail(const std::string& why) { out_.damage = why; }
    // Moves `at` past a block whose header ends at `headerEnd` and whose data take `dataSize` bytes.
    bool skip(std::uint64_t& at, std::uint64_t headerEnd, std::uint64_t dataSize);

    int fd_;
    std::uint64_t fileSize_;
    RarHeaders& out_;
    std::vector<unsigned char> buffer_;
};

bool Walker::read(std::uint64_t at, std::uint64_t size) {
    if (at > fileSize_ || size > fileSize_ - at) {
        fail(kCutShort);
        return false;
    }
    buffer_.resize(static_cast<std::size_t>(size));
    if (!readAt(fd_, buffer_.data(), buffer_.size(), at)) {
        fail(errno != 0 ? std::string("it cannot be read: ") + std::strerror(errno) : kCutShort);
        return false;
    }
    return true;
}

bool Walker::skip(std::uint64_t& at, std::uint64_t headerEnd, std::uint64_t dataSize) {
    if (headerEnd > fileSize_ || dataSize > fileSize_ - headerEnd) {
        fail(kCutShort);
        return false;
    }
    at = headerEnd + dataSize;
    return true;
}

void Walker::rar4(std::uint64_t at) {
    for (;;) {
        // Each block: the low 16 bits of the CRC-32 of the rest of its header, its type, flags and size.
        if (at == fileSize_) {
            return fail(kNoEnd);
        }
        if (!read(at, 7)) {
            return;
        }
        const unsigned type = buffer_[2];
        const unsigned flags = zip::get16(&buffer_[3]);
        const std::size_t size = zip::get16(&buffer_[5]);
        if (size < 7) {
            return fail(kBadHeader);
        }
        if (!read(at, size)) {
            return;
        }
        const unsigned char* header = buffer_.data();
        // libarchive checks the other blocks' CRC its own way (over their data as well).
        if ((type == kRar4Archive || type == kRar4File || type == kRar4Service || type == kRar4End) &&
            (crcOf(header + 2, size - 2) & 0xFFFF) != zip::get16(header)) {
            return fail(kBadHeaderCrc);
        }
        if (type == kRar4End) {
            return;
        }
        std::uint64_t dataSize = 0;
        if (type == kRar4Archive) {
            if ((flags & kRar4EncryptedHeaders) != 0) {
                return fail("its headers are encrypted, which this archiver does not read");
            }
        } else if (type == kRar4File || type == kRar4Service) {
            // Data size, size, host system, CRC-32, time, version, method, name size, attributes; the high
            // halves of the sizes; the name.
            const bool large = (flags & kRar4LargeSizes) != 0;
            const std::size_t nameAt = large ? 40 : 32;
            if (size < nameAt || nameAt + zip::get16(header + 26) > size) {
                return fail(kBadHeader);
            }
            dataSize = zip::get32(header + 7);
            std::uint64_t unpacked = zip::get32(header + 11);
            if (large) {
                dataSize |= static_cast<std::uint64_t>(zip::get32(header + 32)) << 32;
                unpacked |= static_cast<std::uint64_t>(zip::get32(header + 36)) << 32;
            }
            if (type == kRar4File) {
                if ((flags & kRar4Split) != 0) {
                    return fail("a member continues in another volume, which is not read");
                }
                RarMember member;
                member.name.assign(header + nameAt, header + nameAt + zip::get16(header + 26));
                if ((flags & kRar4UnicodeName) != 0) {
                    member.name.resize(std::min(member.name.size(), member.name.find('\0')));
                }
                member.size = unpacked;
                member.crc = zip::get32(header + 16);
                out_.members.push_back(std::move(member));
            }
        } else if (type >= 0x75 && type <= 0x79) {
            // The older comment, authenticity, subblock, recovery record and signature blocks.
            if ((flags & kRar4DataFollows) != 0) {
                if (size < 11) {
                    return fail(kBadHeader);
                }
                dataSize = zip::get32(header + 7);
            }
        } else {
            return fail("a block of an unknown type");
        }
        if (!skip(at, at + size, dataSize)) {
            return;
        }
    }
}

void Walker::rar5(std::uint64_t at) {
    for (;;) {
        // Each header: the CRC-32 of the rest of it, its size (a number of 3 bytes at most), its type and
        // flags.
        if (at == fileSize_) {
            return fail(kNoEnd);
        }
        if (!read(at, std::min<std::uint64_t>(7, fileSize_ - at))) {
            return;
        }
        if (buffer_.size() < 5) {
            return fail(kCutShort);
        }
        Fields sizeField(buffer_.data() + 4, buffer_.size() - 4);
        const std::uint64_t size = sizeField.number();
        if (sizeField.broken() || size == 0 || size > kLargestHeader) {
            return fail(buffer_.size() < 7 ? kCutShort : kBadHeader);
        }
        const std::size_t sizeBytes = static_cast<std::size_t>(sizeField.at() - (buffer_.data() + 4));
        if (!read(at, 4 + sizeBytes + size)) {
            return;
        }
        if (crcOf(buffer_.data() + 4, sizeBytes + size) != zip::get32(buffer_.data())) {
            return fail(kBadHeaderCrc);
        }
        Fields fields(buffer_.data() + 4 + sizeBytes, static_cast<std::size_t>(size));
        const std::uint64_t type = fields.number();
        const std::uint64_t flags = fields.number();
        if ((flags & kRar5ExtraArea) != 0) {
            fields.number();  // the size of the extra area, which ends the header
        }
        const std::uint64_t dataSize = (flags & kRar5DataArea) != 0 ? fields.number() : 0;
        if (type == kRar5End) {
            return;
        }
        if (type == kRar5Encryption) {
            return fail("its headers are encrypted, which this archiver does not read");
        }
        if (type == kRar5File) {
            if ((flags & kRar5Split) != 0) {
                return fail("a member continues in another volume, which is not read");
            }
            const std::uint64_t fileFlags = fields.number();
            RarMember member;
            member.size = fields.number();
            fields.number();  // attributes
            if ((fileFlags & kRar5FileTime) != 0) {
                fields.number32();
            }
            if ((fileFlags & kRar5FileCrc) != 0) {
                member.crc = fields.number32();
            }
            fields.number();  // compression
            fields.number();  // host system
            member.name = fields.text(fields.number());
            out_.members.push_back(std::move(member));
        } else if (type != kRar5Archive && type != kRar5Service && (flags & kRar5SkipIfUnknown) == 0) {
            return fail("a block of an unknown type");
        }
        if (fields.broken()) {
            return fail(kBadHeader);
        }
        if (!skip(at, at + 4 + sizeBytes + size, dataSize)) {
            return;
        }
    }
}

bool startsWith(const std::vector<unsigned char>& bytes, std::size_t at, std::string_view signature) {
    return bytes.size() - at >= signature.size() &&
           std::memcmp(&bytes[at], signature.data(), signature.size()) == 0;
}

}  // namespace

RarHeaders walkRarHeaders(int fd) {
    RarHeaders headers;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        return headers;
    }
    const auto fileSize = static_cast<std::uint64_t>(info.st_size);
    // The archive starts the file, or follows a self-extracting program (Windows' or Linux's).
    std::vector<unsigned char> head(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, 8)));
    if (!readAt(fd, head.data(), head.size(), 0)) {
        return headers;
    }
    const bool program =
        (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') ||
        (head.size() >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
    if (program) {
        head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kProgramSearch + 8)));
        if (!readAt(fd, head.data(), head.size(), 0)) {
            return headers;
        }
    }
    Walker walker(fd, fileSize, headers);
    for (std::size_t at = 0; at < head.size() && (at == 0 || program); at += 16) {
        if (startsWith(head, at, kRar5Signature)) {
            headers.found = true;
            walker.rar5(at + kRar5Signature.size());
            break;
        }
        if (startsWith(head, at, kRar4Signature)) {
            headers.found = true;
            walker.rar4(at + kRar4Signature.size());
            break;
        }
    }
    return headers;
}

}  // namespace rar
