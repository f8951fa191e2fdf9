// An input file opened for packing: checked to be the file that was listed, its first 64 KiB read and
// test-compressed to decide whether the member is deflated or stored.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files.h"
#include "inputs.h"

namespace rar {

// How much of a member is test-compressed.
inline constexpr std::size_t kSampleSize = 64 * 1024;

class Source {
  public:
    // Opens the file and reads its sample. On failure error() says why, ready for a message.
    explicit Source(const Input& input);

    const std::string& error() const { return error_; }
    std::uint64_t size() const { return static_cast<std::uint64_t>(info_.st_size); }
    const struct stat& info() const { return info_; }
    // The first bytes of the file (up to kSampleSize), already read.
    const std::vector<unsigned char>& head() const { return head_; }
    // Whether the sample shrank enough to deflate the member.
    bool deflate() const { return deflate_; }

    // Reads the next `size` bytes after those read so far. False with error() set when the file ends
    // early or cannot be read.
    bool read(unsigned char* into, std::size_t size);
    // Checks that nothing follows the bytes read so far.
    bool atEnd();
    // Hands the whole file to `put` in order, its sample first, then pieces of `buffer`'s size, and
    // checks that nothing follows. False when the file cannot be read or changed (error() says why,
    // complained already) or when `put` returns false (it complains itself).
    bool pass(std::vector<unsigned char>& buffer,
              const std::function<bool(const unsigned char*, std::size_t)>& put);

  private:
    bool fail(const std::string& why);

    std::string path_;
    Fd file_;
    struct stat info_ {};
    std::vector<unsigned char> head_;
    bool deflate_ = false;
    std::string error_;
};

}  // namespace rar
