// The container of an encrypted archive, written by the archiver itself: no library on the system takes
// data encrypted elsewhere (minizip 1.1 refuses method 99 even for raw data, libarchive encrypts only what
// it compresses itself, libzip encrypts deflated data one AES block at a time), so the records around the
// WinZip AES members are laid out here.
// Every member that holds data is encrypted as it is written (winzip_aes.h); an empty member carries
// nothing to hide and stays a plain stored member. The file is seekable: each local header is written
// before its data and its sizes are filled in after them. Names are UTF-8; each member carries the MS-DOS
// time, the extended timestamp and the Unix permissions, as the plain archives do; zip64 records are
// written where a member or an offset passes 4 GiB.
#pragma once

#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "winzip_aes.h"

namespace rar {

class AesZipWriter : public ArchiveWriter {
  public:
    // Writes into the open file `fd` from its start; the descriptor stays the caller's. `key` must outlive
    // the writer.
    AesZipWriter(int fd, const std::string& key);

    // Each member's salt and keys (PBKDF2 at 1000 rounds, the costly part of a small member) are made on
    // the compression threads a few members ahead.
    void useWorkers(WorkerPool& pool, std::size_t members) override;
    bool beginMember(const std::string& name, const struct stat& info, bool deflated) override;
    bool write(const void* data, std::size_t size) override;
    bool endMember(std::uint64_t size, std::uint32_t crc) override;
    bool finish() override;
    std::string error() const override { return error_; }

  private:
    struct Member {
        std::string name;
        std::uint32_t dosTime = 0;
        std::string timestamp;  // the extended-timestamp extra field
        unsigned mode = 0;
        bool encrypted = false;
        bool zip64Local = false;   // the local header carries zip64 sizes
        std::uint16_t method = 0;  // the real one: stored or deflated
        std::uint64_t offset = 0;  // of the local header
        std::uint64_t size = 0;
        std::uint64_t compressedSize = 0;  // with salt, key check and code
        std::uint32_t crc = 0;
    };

    // A new salt and the keys derived from it.
    struct Secrets {
        unsigned char salt[kAesSaltSize] = {};
        AesMemberKeys keys;
        bool made = false;
    };
    struct PendingSecrets {
        std::shared_ptr<Secrets> secrets;
        std::future<void> done;
    };

    void makeSecretsAhead();
    std::shared_ptr<Secrets> nextSecrets();
    bool put(const void* data, std::size_t size, std::uint64_t at);
    bool append(const std::string& bytes);
    bool fail(const std::string& why);
    bool tooBig(std::uint64_t value) const { return value >= zip64From_; }
    std::string aesField(const Member& member) const;

    int fd_;
    const std::string& key_;
    std::uint64_t position_ = 0;
    std::uint64_t zip64From_;
    std::vector<Member> members_;
    bool open_ = false;
    WorkerPool* pool_ = nullptr;
    std::size_t secretsWanted_ = 0;
    std::deque<PendingSecrets> pending_;
    AesCtr cipher_;
    HmacSha1 mac_;
    std::vector<unsigned char> buffer_;
    std::string error_;
};

}  // namespace rar
