// What the parallel packing writes members through: the container of a plain archive (minizip) or of an
// encrypted one (the archiver's own writer). Members come one after the other, their data in order.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace rar {

class WorkerPool;

class ArchiveWriter {
  public:
    virtual ~ArchiveWriter() = default;

    // The compression threads, for work the writer can do ahead of the members (up to `members` of them).
    // The pool lives until finish() has returned or the writing has failed.
    virtual void useWorkers(WorkerPool& /*pool*/, std::size_t /*members*/) {}

    // Starts a member holding the file described by `info`: deflated (its data given already deflated)
    // or stored (its data given as they are).
    virtual bool beginMember(const std::string& name, const struct stat& info, bool deflated) = 0;
    virtual bool write(const void* data, std::size_t size) = 0;
    // Ends the member with the size and CRC-32 of its original data (a stored member's CRC-32 may be
    // given as 0: the writer computes it where the format needs it).
    virtual bool endMember(std::uint64_t size, std::uint32_t crc) = 0;
    // Writes the central directory.
    virtual bool finish() = 0;

    // Why the last call failed, for a message.
    virtual std::string error() const = 0;
};

}  // namespace rar
