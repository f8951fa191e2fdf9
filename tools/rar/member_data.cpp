#include "member_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip_format.h"

namespace rar {

namespace {

constexpr std::size_t kInputPiece = 1 << 20;
constexpr std::size_t kOutputPiece = 256 * 1024;
constexpr std::uint16_t kStrongEncryption = 0x0040;

std::string readFailure() {
    return errno != 0 ? std::string("cannot read it: ") + std::strerror(errno) : "the archive is cut short";
}

}  // namespace

MemberData::MemberData(int fd, const DirectoryEntry& entry) : fd_(fd), entry_(entry) {}

MemberData::~MemberData() {
    if (inflating_) {
        inflateEnd(&inflater_);
    }
}

MemberData::Pull MemberData::damaged(const std::string& why) {
    error_ = why;
    return Pull::Damaged;
}

MemberData::KeyCheck MemberData::open(const std::string& key) {
    const auto refuse = [this](const std::string& why) {
        error_ = why;
        return KeyCheck::Damaged;
    };
    if (entry_.encrypted() && (!entry_.aes || (entry_.flags & kStrongEncryption) != 0)) {
        return refuse("it is encrypted in a way this archiver does not read");
    }
    if (entry_.aes && entry_.aesStrength != kAesStrength256) {
        return refuse("it is encrypted with an AES key size this archiver does not read");
    }
    if (entry_.aes && !entry_.encrypted()) {
        return refuse("its AES record contradicts its flags");
    }
    if (entry_.realMethod != zip::kStored && entry_.realMethod != zip::kDeflated) {
        return refuse("it is compressed with method " + std::to_string(entry_.realMethod) +
                      ", which this archiver does not read");
    }
    unsigned char header[zip::kLocalHeaderSize];
    if (!readAt(fd_, header, sizeof header, entry_.localOffset)) {
        return refuse(readFailure());
    }
    if (zip::get32(header) != zip::kLocalHeader) {
        return refuse("its local header is damaged");
    }
    dataAt_ = entry_.localOffset + zip::kLocalHeaderSize + zip::get16(header + 26) + zip::get16(header + 28);
    dataLeft_ = entry_.compressedSize;
    encrypted_ = entry_.aes;
    if (encrypted_) {
        if (dataLeft_ < kAesOverhead) {
            return refuse("its encrypted data are too short");
        }
        if (key.empty()) {
            return KeyCheck::Refused;
        }
        unsigned char saltAndCheck[kAesSaltSize + kAesCheckSize];
        if (!readAt(fd_, saltAndCheck, sizeof saltAndCheck, dataAt_)) {
            return refuse(readFailure());
        }
        AesMemberKeys keys;
        if (!keys.derive(key, saltAndCheck)) {
            return refuse("the cryptographic library failed");
        }
        if (!sameBytes(keys.check(), saltAndCheck + kAesSaltSize, kAesCheckSize)) {
            return KeyCheck::Refused;
        }
        cipher_ = std::make_unique<AesCtr>();
        mac_ = std::make_unique<HmacSha1>();
        if (!cipher_->start(keys.cipherKey()) || !mac_->start(keys.macKey(), 32)) {
            return refuse("the cryptographic library failed");
        }
        dataAt_ += sizeof saltAndCheck;
        dataLeft_ -= kAesOverhead;
    }
    deflated_ = entry_.realMethod == zip::kDeflated;
    if (deflated_) {
        if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
            return refuse("cannot start inflating");
        }
        inflating_ = true;
        output_.resize(kOutputPiece);
    }
    input_.resize(static_cast<std::size_t>(
        std::min<std::uint64_t>(kInputPiece, std::max<std::uint64_t>(dataLeft_, 1))));
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    opened_ = true;
    return KeyCheck::Fits;
}

// The next piece of the member's stored data, read, authenticated and decrypted.
bool MemberData::fill() {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, input_.size()));
    if (!readAt(fd_, input_.data(), piece, dataAt_)) {
        error_ = readFailure();
        return false;
    }
    if (encrypted_ &&
        (!mac_->update(input_.data(), piece) || !cipher_->apply(input_.data(), input_.data(), piece))) {
        error_ = "the cryptographic library failed";
        return false;
    }
    dataAt_ += piece;
    dataLeft_ -= piece;
    inputSize_ = piece;
    return true;
}

MemberData::Pull MemberData::finishChecks() {
    if (encrypted_) {
        unsigned char stored[kAesCodeSize];
        unsigned char computed[kAesCodeSize];
        if (!readAt(fd_, stored, sizeof stored, dataAt_)) {
            return damaged(readFailure());
        }
        if (!mac_->finish(computed)) {
            return damaged("the cryptographic library failed");
        }
        if (!sameBytes(stored, computed, kAesCodeSize)) {
            return damaged("its authentication code does not match its data");
        }
    }
    if (produced_ != entry_.size) {
        return damaged("it holds " + std::to_string(produced_) + " of the " + std::to_string(entry_.size) +
                       " bytes the archive declares");
    }
    // An AE-2 member carries no CRC-32: its authentication code stands for it.
    const bool carriesCrc = !encrypted_ || entry_.aesVersion == kAesVersion1;
    if (carriesCrc && crc_ != entry_.crc) {
        return damaged("its CRC-32 does not match");
    }
    done_ = true;
    return Pull::End;
}

MemberData::Pull MemberData::next(const unsigned char*& data, std::size_t& size) {
    if (!opened_ || done_) {
        return opened_ ? Pull::End : damaged("not opened");
    }
    const bool carriesCrc = !encrypted_ || entry_.aesVersion == kAesVersion1;
    const auto hand = [&](const unsigned char* bytes, std::size_t count) {
        produced_ += count;
        if (produced_ > entry_.size) {
            holdsMore_ = true;
            return damaged("it holds more than the archive declares");
        }
        if (carriesCrc) {
            crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes, static_cast<uInt>(count)));
        }
        data = bytes;
        size = count;
        return Pull::Data;
    };
    if (!deflated_) {
        if (dataLeft_ == 0) {
            return finishChecks();
        }
        if (!fill()) {
            return Pull::Damaged;
        }
        return hand(input_.data(), inputSize_);
    }
    for (;;) {
        if (inflater_.avail_in == 0 && dataLeft_ > 0) {
            if (!fill()) {
                return Pull::Damaged;
            }
            inflater_.next_in = input_.data();
            inflater_.avail_in = static_cast<uInt>(inputSize_);
        }
        if (streamEnded_) {
            if (inflater_.avail_in > 0 || dataLeft_ > 0) {
                return damaged("data follow the end of its compressed stream");
            }
            return finishChecks();
        }
        inflater_.next_out = output_.data();
        inflater_.avail_out = static_cast<uInt>(output_.size());
        const int status = inflate(&inflater_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            streamEnded_ = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            return damaged(
                std::string("its compressed data are damaged (") +
                (inflater_.msg != nullptr ? inflater_.msg : "zlib status " + std::to_string(status)) + ")");
        }
        const std::size_t count = output_.size() - inflater_.avail_out;
        if (count > 0) {
            return hand(output_.data(), count);
        }
        if (!streamEnded_ && inflater_.avail_in == 0 && dataLeft_ == 0) {
            return damaged("its compressed data end early");
        }
    }
}

}  // namespace rar
