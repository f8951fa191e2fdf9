#include "deflate_block.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace rar {

namespace {

// One raw-deflate stream per thread, reset for each piece.
class Deflater {
  public:
    Deflater() {
        const int status = deflateInit2(&stream_, kLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        if (status != Z_OK) {
            throw std::runtime_error(failure("cannot start compressing", status));
        }
        ready_ = true;
    }
    ~Deflater() {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    z_stream& stream() { return stream_; }

    static std::string failure(const char* what, int status) {
        return std::string(what) + " (zlib status " + std::to_string(status) + ")";
    }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

Deflater& threadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

}  // namespace

void deflateBlock(Block& block) {
    z_stream& stream = threadDeflater().stream();
    int status = deflateReset(&stream);
    if (status == Z_OK && !block.dictionary.empty()) {
        status = deflateSetDictionary(&stream, block.dictionary.data(),
                                      static_cast<uInt>(block.dictionary.size()));
    }
    if (status != Z_OK) {
        throw std::runtime_error(Deflater::failure("cannot compress", status));
    }
    // Room for the worst case plus the marker that ends a piece on a byte boundary.
    const std::size_t room = deflateBound(&stream, static_cast<uLong>(block.inputSize)) + 16;
    if (block.output.size() < room) {
        block.output.resize(room);
    }
    stream.next_in = block.input.data();
    stream.avail_in = static_cast<uInt>(block.inputSize);
    std::size_t produced = 0;
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream.next_out = block.output.data() + produced;
        stream.avail_out = static_cast<uInt>(block.output.size() - produced);
        status = deflate(&stream, flush);
        produced = block.output.size() - stream.avail_out;
        if (status == Z_STREAM_ERROR || (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)) {
            throw std::runtime_error(Deflater::failure("cannot compress", status));
        }
        const bool finished = block.last ? status == Z_STREAM_END : stream.avail_out != 0;
        if (finished) {
            break;
        }
        if (stream.avail_out != 0 && status == Z_BUF_ERROR) {
            throw std::runtime_error(Deflater::failure("cannot compress", status));
        }
        block.output.resize(block.output.size() * 2);
    }
    block.outputSize = produced;
    block.crc = static_cast<std::uint32_t>(crc32(0, block.input.data(), static_cast<uInt>(block.inputSize)));
}

bool worthDeflating(const unsigned char* sample, std::size_t size) {
    if (size == 0) {
        return false;
    }
    thread_local Block block;
    block.input.assign(sample, sample + size);
    block.inputSize = size;
    block.dictionary.clear();
    block.last = true;
    deflateBlock(block);
    // At least 3 % smaller.
    return block.outputSize * 100 <= size * 97;
}

}  // namespace rar
