// Reads one member's data through the archiver's own reader: its local header, and for a WinZip AES member
// the key check, the data decrypted in whole pieces through libcrypto (winzip_aes.h) and the authentication
// code over them; then inflated when the data are deflated, and checked against the directory's size and,
// where the member carries one, its CRC-32. A member counts as whole only when its last piece has been
// handed out and next() then says End: the code and the checksum are checked at the end.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winzip_aes.h"
#include "zip_directory.h"

namespace rar {

class MemberData {
  public:
    MemberData(int fd, const DirectoryEntry& entry);
    ~MemberData();
    MemberData(const MemberData&) = delete;
    MemberData& operator=(const MemberData&) = delete;

    enum class KeyCheck { Fits, Refused, Damaged };
    // Reads the local header and, for an encrypted member, its salt and key check and tries `key` on them
    // (Refused without a key). A plain member always Fits. Damaged with error() set when the header cannot
    // be read or the member uses a method or encryption this reader does not know.
    KeyCheck open(const std::string& key);

    enum class Pull { Data, End, Damaged };
    // After open() said Fits: the next piece of the member's original data in `data` and `size` (valid
    // until the next call), or End once every byte was handed out and every check passed, or Damaged with
    // error() set.
    Pull next(const unsigned char*& data, std::size_t& size);

    const std::string& error() const { return error_; }
    // Whether the damage is data past the size the directory declares.
    bool holdsMoreThanDeclared() const { return holdsMore_; }

  private:
    Pull damaged(const std::string& why);
    bool fill();
    Pull finishChecks();

    int fd_;
    const DirectoryEntry& entry_;
    bool opened_ = false;
    bool encrypted_ = false;
    bool deflated_ = false;
    std::uint64_t dataAt_ = 0;    // where the member's (encrypted) data begin
    std::uint64_t dataLeft_ = 0;  // bytes of them not read yet
    std::unique_ptr<AesCtr> cipher_;
    std::unique_ptr<HmacSha1> mac_;
    z_stream inflater_{};
    bool inflating_ = false;
    bool streamEnded_ = false;
    std::vector<unsigned char> input_;
    std::size_t inputSize_ = 0;
    std::vector<unsigned char> output_;
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool done_ = false;
    bool holdsMore_ = false;
    std::string error_;
};

}  // namespace rar
