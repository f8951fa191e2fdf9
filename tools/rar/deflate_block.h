// Deflating one piece of a member on a worker thread, pigz's way: each piece is compressed on its own
// with the 32 KiB before it as the dictionary and ends on a byte boundary, so that the pieces written
// one after the other form one ordinary deflate stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rar {

// The deflate level of every member.
inline constexpr int kLevel = 6;

struct Block {
    std::vector<unsigned char> input;
    std::vector<unsigned char> dictionary;  // the last (up to) 32 KiB of the member before `input`
    bool last = false;                      // the member's last piece: the stream is finished
    std::vector<unsigned char> output;      // raw deflate data
    std::uint32_t crc = 0;                  // CRC-32 of `input`
};

// Fills `output` and `crc`. Throws on a failure of zlib or of memory.
void deflateBlock(Block& block);

// Whether deflating `sample` saves at least 3 % of its size.
bool worthDeflating(const unsigned char* sample, std::size_t size);

}  // namespace rar
