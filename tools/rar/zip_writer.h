// Writes the ZIP container through minizip (zlib's own ZIP library), which takes data deflated
// elsewhere: members are added raw, with their size and CRC-32 given at the end. zip64 records are
// written where a member or the archive passes 4 GiB.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rar {

class ZipWriter {
  public:
    // Writes into the open file `fd` from its start; the descriptor stays the caller's.
    explicit ZipWriter(int fd);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Starts a member holding the file described by `info`: deflated (its data given already
    // deflated) or stored (its data given as it is).
    bool beginMember(const std::string& name, const struct stat& info, bool deflated);
    bool write(const void* data, std::size_t size);
    // Ends a deflated member with the size and CRC-32 of its original data; a stored member's are known.
    bool endMember(std::uint64_t size, std::uint32_t crc);
    // Writes the central directory.
    bool finish();

    // Why the last call failed, for a message.
    std::string error() const;

  private:
    struct Output;
    bool failed(const char* what, int status);

    Output* output_;
    void* zip_ = nullptr;
    bool deflated_ = false;
    std::string error_;
};

}  // namespace rar
