// The central directory of a ZIP archive as this archiver's own reader sees it: every member's name,
// method, sizes, place and attributes, with the zip64, extended-timestamp and WinZip AES extra fields read.
// The directory is the authority on what an archive holds, so that a file cut short or not a ZIP at all is
// turned away before anything is read or written.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace rar {

struct DirectoryEntry {
    std::string name;  // the stored bytes
    std::uint16_t madeBy = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // as stored: 99 for WinZip AES
    std::uint32_t crc = 0;
    std::uint32_t dosTime = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;
    std::uint32_t externalAttributes = 0;
    std::optional<std::time_t> modified;  // from the extended timestamp
    // WinZip AES: the AES extra field's vendor version (1 or 2), key size and the real method.
    bool aes = false;
    std::uint16_t aesVersion = 0;
    std::uint8_t aesStrength = 0;
    std::uint16_t realMethod = 0;  // the method of the (decrypted) data

    bool encrypted() const { return (flags & 1) != 0; }
    // The Unix mode in the external attributes, 0 when the member was not made on Unix or carries none.
    unsigned unixMode() const;
    // Whether the member is a folder: its name ends in a slash, or its mode or MS-DOS attributes say so.
    bool isFolder() const;
    // The modification time: the extended timestamp, else the MS-DOS time.
    std::time_t modificationTime() const;
};

class ZipDirectory {
  public:
    // Reads the directory of the archive in `fd`. False with error() set when the file is not a complete
    // ZIP archive.
    bool read(int fd);
    const std::vector<DirectoryEntry>& entries() const { return entries_; }
    // Whether any member is encrypted with WinZip AES.
    bool anyAes() const;
    std::uint64_t fileSize() const { return fileSize_; }
    const std::string& error() const { return error_; }

  private:
    bool fail(const std::string& why);
    bool parseEntries(const std::vector<unsigned char>& directory, std::uint64_t count);

    std::vector<DirectoryEntry> entries_;
    std::uint64_t fileSize_ = 0;
    std::string error_;
};

// Reads exactly `size` bytes at `offset`. False with errno set (0 when the file ends first).
bool readAt(int fd, void* into, std::size_t size, std::uint64_t offset);

}  // namespace rar
