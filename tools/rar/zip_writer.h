// Writes the ZIP container through minizip (zlib's own ZIP library), which takes data deflated
// elsewhere: members are added raw, with their size and CRC-32 given at the end. zip64 records are
// written where a member or the archive passes 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_writer.h"

namespace rar {

class ZipWriter : public ArchiveWriter {
  public:
    // Writes into the open file `fd` from its start; the descriptor stays the caller's.
    explicit ZipWriter(int fd);
    ~ZipWriter() override;
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool beginMember(const std::string& name, const struct stat& info, bool deflated) override;
    bool write(const void* data, std::size_t size) override;
    // A stored member's size and CRC-32 are minizip's own count.
    bool endMember(std::uint64_t size, std::uint32_t crc) override;
    bool finish() override;
    std::string error() const override;

  private:
    struct Output;
    bool failed(const char* what, int status);

    Output* output_;
    void* zip_ = nullptr;
    bool deflated_ = false;
    std::string error_;
};

}  // namespace rar
