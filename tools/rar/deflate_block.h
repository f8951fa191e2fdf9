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

// One piece of a member. The buffers keep their room from piece to piece, so that a member is deflated
// without asking the system for memory again and again.
struct Block {
    std::vector<unsigned char> input;  // the first `inputSize` bytes are the piece
    std::size_t inputSize = 0;
    std::vector<unsigned char> dictionary;  // the last (up to) 32 KiB of the member before the piece
    bool last = false;                      // the member's last piece: the stream is finished
    std::vector<unsigned char> output;      // the first `outputSize` bytes are raw deflate data
    std::size_t outputSize = 0;
    std::uint32_t crc = 0;  // CRC-32 of the piece
};

// Fills `output`, `outputSize` and `crc`. Throws on a failure of zlib or of memory.
void deflateBlock(Block& block);

// Whether deflating `sample` saves at least 3 % of its size.
bool worthDeflating(const unsigned char* sample, std::size_t size);

}  // namespace rar
