// Reads one member's data through the archiver's own reader: its local header, and for a WinZip AES member
// the key check, the data authenticated and decrypted in whole pieces through libcrypto (winzip_aes.h);
// then inflated when the data are deflated, and checked against the directory's size and, where the member
// carries one, its CRC-32. A member counts as whole only when its last piece has been handed out and next()
// then says End: the authentication code and the checksum are checked at the end.
//
// With more than one thread (RAR_THREADS, as for packing) the pieces are read, authenticated and decrypted
// on a second thread one or two pieces ahead, while this one inflates: reading with the key then costs
// no more time than reading without it.
#pragma once

#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // `derived`: the member's keys made ahead from its salt (KeysAhead), or nullptr to derive them here.
    KeyCheck open(const std::string& key, const AesMemberKeys* derived = nullptr);

    enum class Pull { Data, End, Damaged };
    // After open() said Fits: the next piece of the member's original data in `data` and `size` (valid
    // until the next call), or End once every byte was handed out and every check passed, or Damaged with
    // error() set.
    Pull next(const unsigned char*& data, std::size_t& size);

    const std::string& error() const { return error_; }
    // Whether the damage is data past the size the directory declares.
    bool holdsMoreThanDeclared() const { return holdsMore_; }

  private:
    // A piece of the member's stored data, read and (for an encrypted member) authenticated and decrypted.
    struct Piece {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
    };

    Pull damaged(const std::string& why);
    // The read-ahead stage: fills `piece` with the next stored data; false at their end (after checking the
    // authentication code) or on a failure (readError_ set).
    bool produce(Piece& piece);
    void readAhead();
    // The next piece for inflating (the one handed out before goes back to the read-ahead); nullptr at the
    // end of the data or on a failure (error_ set, and readFailed_).
    Piece* takePiece();
    void stopReadAhead();
    Pull finishChecks();

    int fd_;
    const DirectoryEntry& entry_;
    bool opened_ = false;
    bool encrypted_ = false;
    bool deflated_ = false;
    bool carriesCrc_ = true;

    // Owned by the read-ahead stage while it runs.
    std::uint64_t dataAt_ = 0;    // where the member's next (encrypted) data begin
    std::uint64_t dataLeft_ = 0;  // bytes of them not read yet
    std::unique_ptr<AesCtr> cipher_;
    std::unique_ptr<HmacSha1> mac_;
    bool codeMatches_ = false;
    std::string readError_;

    // Between the two stages.
    Piece pieces_[3];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece*> ready_;
    std::vector<Piece*> free_;
    bool produced_all_ = false;  // the read-ahead has ended: no more pieces than those ready
    bool stopping_ = false;
    std::thread thread_;
    Piece* current_ = nullptr;  // handed out for inflating
    bool inputEnded_ = false;

    z_stream inflater_{};
    bool inflating_ = false;
    bool streamEnded_ = false;
    std::vector<unsigned char> output_;
    std::uint64_t handedOut_ = 0;
    std::uint32_t crc_ = 0;
    bool done_ = false;
    bool readFailed_ = false;
    bool holdsMore_ = false;
    std::string error_;
};

}  // namespace rar
