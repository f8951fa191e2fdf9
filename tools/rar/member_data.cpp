/*
 * Streams one ZIP member's uncompressed bytes to the caller while checking them. open validates
 * the entry, locates the data past the local header, checks the AES key and sets up decryption and
 * inflation; next then hands out chunks until finishChecks compares the MAC, size and CRC-32. Raw
 * bytes arrive as pieces from produce, which reads and decrypts them either on the calling thread
 * or on a read-ahead thread that fills free pieces and queues them in ready_ under mutex_. A piece
 * handed out stays valid only until the next takePiece.
 */
#include "member_data.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "worker_pool.h"
#include "zip_format.h"

namespace rar {

namespace {

// Both the read unit and the read-ahead threshold: a member with no more data than this is read on
// the calling thread.
constexpr std::size_t kInputPiece = 1 << 20;
constexpr std::size_t kOutputPiece = 256 * 1024;
// Bit 6 of the general-purpose flags, the ZIP strong-encryption mark.
constexpr std::uint16_t kStrongEncryption = 0x0040;

// A failed read that leaves errno at 0 is reported as a short archive.
std::string readFailure() {
    return errno != 0 ? std::string("cannot read it: ") + std::strerror(errno) : "the archive is cut short";
}

}  // namespace

MemberData::MemberData(int fd, const DirectoryEntry& entry) : fd_(fd), entry_(entry) {}

MemberData::~MemberData() {
    // Joined first: the thread uses this object's members, and destroying a joinable std::thread
    // terminates the program.
    stopReadAhead();
    if (inflating_) {
        inflateEnd(&inflater_);
    }
}

MemberData::Pull MemberData::damaged(const std::string& why) {
    error_ = why;
    return Pull::Damaged;
}

MemberData::KeyCheck MemberData::open(const std::string& key, const AesMemberKeys* derived) {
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
        // A missing key gives Refused, as a wrong one does, rather than Damaged.
        if (key.empty()) {
            return KeyCheck::Refused;
        }
        unsigned char saltAndCheck[kAesSaltSize + kAesCheckSize];
        if (!readAt(fd_, saltAndCheck, sizeof saltAndCheck, dataAt_)) {
            return refuse(readFailure());
        }
        AesMemberKeys ownKeys;
        // Keys from KeysAhead are used when given; otherwise the PBKDF2 derivation is paid here.
        if (derived == nullptr && !ownKeys.derive(key, saltAndCheck)) {
            return refuse("the cryptographic library failed");
        }
        const AesMemberKeys& keys = derived != nullptr ? *derived : ownKeys;
        // Only the short check value is compared here; a wrong key that passes it still fails the
        // MAC comparison at the end.
        if (!sameBytes(keys.check(), saltAndCheck + kAesSaltSize, kAesCheckSize)) {
            return KeyCheck::Refused;
        }
        cipher_ = std::make_unique<AesCtr>();
        mac_ = std::make_unique<HmacSha1>();
        if (!cipher_->start(keys.cipherKey()) || !mac_->start(keys.macKey(), 32)) {
            return refuse("the cryptographic library failed");
        }
        dataAt_ += sizeof saltAndCheck;
        // Skipping salt and check and subtracting kAesOverhead leaves only the ciphertext in
        // dataLeft_; the authentication code follows it at dataAt_.
        dataLeft_ -= kAesOverhead;
    }
    deflated_ = entry_.realMethod == zip::kDeflated;
    if (deflated_) {
        // Negative window bits select raw deflate, with no zlib header or trailer, as ZIP stores
        // it.
        if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
            return refuse("cannot start inflating");
        }
        inflating_ = true;
        output_.resize(kOutputPiece);
    }
    // An AE-2 member carries no CRC-32: its authentication code stands for it.
    carriesCrc_ = !encrypted_ || entry_.aesVersion == kAesVersion1;
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    // Read-ahead runs only with more than one compression thread and more than one piece of data;
    // free_ first lists every piece for the thread.
    if (compressionThreads() > 1 && dataLeft_ > kInputPiece) {
        for (Piece& piece : pieces_) {
            free_.push_back(&piece);
        }
        try {
            thread_ = std::thread([this] { readAhead(); });
        } catch (const std::system_error&) {
            // With free_ empty and no joinable thread, takePiece reads on the calling thread.
            free_.clear();  // read on this thread instead
        }
    }
    opened_ = true;
    return KeyCheck::Fits;
}

bool MemberData::produce(Piece& piece) {
    if (dataLeft_ == 0) {
        // End of data: the stored code is read and compared with the MAC of all ciphertext;
        // finishChecks acts on the result.
        if (encrypted_) {
            unsigned char stored[kAesCodeSize];
            unsigned char computed[kAesCodeSize];
            if (!readAt(fd_, stored, sizeof stored, dataAt_)) {
                readError_ = readFailure();
                return false;
            }
            if (!mac_->finish(computed)) {
                readError_ = "the cryptographic library failed";
                return false;
            }
            codeMatches_ = sameBytes(stored, computed, kAesCodeSize);
        }
        return false;
    }
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, kInputPiece));
    piece.bytes.resize(kInputPiece);
    if (!readAt(fd_, piece.bytes.data(), size, dataAt_)) {
        readError_ = readFailure();
        return false;
    }
    // The MAC covers the ciphertext, so it is updated before apply decrypts the buffer in place.
    if (encrypted_ && (!mac_->update(piece.bytes.data(), size) ||
                       !cipher_->apply(piece.bytes.data(), piece.bytes.data(), size))) {
        readError_ = "the cryptographic library failed";
        return false;
    }
    dataAt_ += size;
    dataLeft_ -= size;
    piece.size = size;
    return true;
}

void MemberData::readAhead() {
    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock lock(mutex_);
            // The reader waits for a free piece, so it never runs further ahead than the pieces
            // the consumer has returned.
            changed_.wait(lock, [this] { return stopping_ || !free_.empty(); });
            if (stopping_) {
                return;
            }
            piece = free_.back();
            free_.pop_back();
        }
        // Read and decrypted outside the lock, while the consumer works on earlier pieces.
        const bool more = produce(*piece);
        {
            std::lock_guard lock(mutex_);
            if (more) {
                ready_.push_back(piece);
            } else {
                free_.push_back(piece);
                // produced_all_ marks the end whether the data ran out or the read failed;
                // readError_ tells which.
                produced_all_ = true;
            }
        }
        changed_.notify_all();
        if (!more) {
            return;
        }
    }
}

MemberData::Piece* MemberData::takePiece() {
    if (!thread_.joinable()) {
        // One thread: the piece is read here, when it is wanted.
        if (!produced_all_ && produce(pieces_[0])) {
            return &pieces_[0];
        }
        produced_all_ = true;
    } else {
        std::unique_lock lock(mutex_);
        // The piece handed out last time goes back to the free list only now, when the caller asks
        // for the next.
        if (current_ != nullptr) {
            free_.push_back(current_);
            current_ = nullptr;
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return !ready_.empty() || produced_all_; });
        if (!ready_.empty()) {
            current_ = ready_.front();
            ready_.pop_front();
            return current_;
        }
    }
    // readError_ is written by the reader thread, so it is copied only after the join.
    stopReadAhead();
    if (!readError_.empty()) {
        error_ = readError_;
        // readFailed_ lets next tell a read failure from the normal end of the data.
        readFailed_ = true;
    }
    return nullptr;
}

void MemberData::stopReadAhead() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

MemberData::Pull MemberData::finishChecks() {
    stopReadAhead();
    // The checks run in order: MAC first, then the declared size, then the CRC-32 when the member
    // carries one.
    if (encrypted_ && !codeMatches_) {
        return damaged("its authentication code does not match its data");
    }
    if (handedOut_ != entry_.size) {
        return damaged("it holds " + std::to_string(handedOut_) + " of the " + std::to_string(entry_.size) +
                       " bytes the archive declares");
    }
    if (carriesCrc_ && crc_ != entry_.crc) {
        return damaged("its CRC-32 does not match");
    }
    done_ = true;
    return Pull::End;
}

MemberData::Pull MemberData::next(const unsigned char*& data, std::size_t& size) {
    if (!opened_ || done_) {
        return opened_ ? Pull::End : damaged("not opened");
    }
    const auto hand = [&](const unsigned char* bytes, std::size_t count) {
        handedOut_ += count;
        // Counted before the CRC update, so a member larger than declared fails at its first
        // excess chunk.
        if (handedOut_ > entry_.size) {
            holdsMore_ = true;
            return damaged("it holds more than the archive declares");
        }
        if (carriesCrc_) {
            crc_ = static_cast<std::uint32_t>(crc32(crc_, bytes, static_cast<uInt>(count)));
        }
        data = bytes;
        size = count;
        return Pull::Data;
    };
    if (!deflated_) {
        const Piece* piece = takePiece();
        if (piece == nullptr) {
            return readFailed_ ? Pull::Damaged : finishChecks();
        }
        return hand(piece->bytes.data(), piece->size);
    }
    for (;;) {
        // A new piece is taken only once inflate has used up the last one, since next_in still
        // points into it.
        if (inflater_.avail_in == 0 && !inputEnded_) {
            const Piece* piece = takePiece();
            if (piece == nullptr) {
                if (readFailed_) {
                    return Pull::Damaged;
                }
                inputEnded_ = true;
            } else {
                inflater_.next_in = const_cast<unsigned char*>(piece->bytes.data());
                inflater_.avail_in = static_cast<uInt>(piece->size);
            }
        }
        // Tested after fetching input, so bytes left in the buffer or another piece after the
        // stream's end count as damage; a stream ending at a piece boundary fetches once more, and
        // nullptr there means the input truly ended.
        if (streamEnded_) {
            if (inflater_.avail_in > 0 || !inputEnded_) {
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
        if (!streamEnded_ && inflater_.avail_in == 0 && inputEnded_) {
            return damaged("its compressed data end early");
        }
    }
}

}  // namespace rar
