#include "deflate_block.h"

#include <zlib.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace rar {

namespace {

// One raw-deflate stream, reset for each piece.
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

// The streams not in use, kept for the next piece on any thread. Not thread_local: MinGW-w64 runs a thread's
// thread_local destructors after it has freed their storage, and the workers crashed as they ended.
class Deflaters {
  public:
    std::unique_ptr<Deflater> take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Deflater> deflater = std::move(idle_.back());
                idle_.pop_back();
                return deflater;
            }
        }
        return std::make_unique<Deflater>();
    }
    void giveBack(std::unique_ptr<Deflater> deflater) noexcept {
        try {
            std::lock_guard lock(mutex_);
            idle_.push_back(std::move(deflater));
        } catch (...) {
            // Without room to keep it, the stream is simply freed.
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Deflater>> idle_;
};

Deflaters& deflaters() {
    static Deflaters all;
    return all;
}

// A stream for one piece, given back however the piece ends.
class DeflaterLease {
  public:
    DeflaterLease() : deflater_(deflaters().take()) {}
    ~DeflaterLease() { deflaters().giveBack(std::move(deflater_)); }
    DeflaterLease(const DeflaterLease&) = delete;
    DeflaterLease& operator=(const DeflaterLease&) = delete;
    z_stream& stream() { return deflater_->stream(); }

  private:
    std::unique_ptr<Deflater> deflater_;
};

}  // namespace

void deflateBlock(Block& block) {
    DeflaterLease lease;
    z_stream& stream = lease.stream();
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
    // A block of its own each time, not a thread_local one (see Deflaters).
    Block block;
    block.input.assign(sample, sample + size);
    block.inputSize = size;
    block.dictionary.clear();
    block.last = true;
    deflateBlock(block);
    // At least 3 % smaller.
    return block.outputSize * 100 <= size * 97;
}

}  // namespace rar
