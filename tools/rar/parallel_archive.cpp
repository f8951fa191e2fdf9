/*
 * Packs the members in order on a worker pool. writeArchive() takes each member's Source from
 * Sources, which opens files several members ahead on the workers, and then either stores it in 1
 * MiB chunks or deflates it in 256 KiB blocks compressed in parallel. Blocks are written strictly
 * in the order they were cut, so their output joins into one stream and crc32_combine() can build
 * the member's CRC-32 piece by piece.
 */
#include "parallel_archive.h"

#include <zlib.h>

#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <new>

#include "deflate_block.h"
#include "files.h"
#include "source.h"
#include "worker_pool.h"

namespace rar {

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;
// Each block carries up to this many bytes from the end of the block before it as its dictionary.
constexpr std::size_t kDictionarySize = 32 * 1024;
constexpr std::size_t kStoreChunk = 1 << 20;

// Waits for a task (running queued ones meanwhile) and turns anything it threw into a message.
bool finished(WorkerPool& pool, std::future<void>& done, const std::string& path) {
    try {
        pool.wait(done);
        done.get();
        return true;
    } catch (const std::bad_alloc&) {
        complain("cannot pack " + quoted(path) + ": out of memory");
    } catch (const std::exception& failure) {
        complain("cannot pack " + quoted(path) + ": " + failure.what());
    }
    return false;
}

// Opens the members' files and test-compresses their first bytes on the workers, a few members ahead
// of the one being written, so that deciding costs no time on the writing thread.
class Sources {
  public:
    Sources(WorkerPool& pool, const std::vector<Input>& inputs)
        : pool_(pool), inputs_(inputs), ahead_(pool.threads() == 1 ? 1 : 2 * pool.threads()) {}

    // The source of member `index`, or nullptr after a complaint. Members are taken in order.
    std::unique_ptr<Source> take(std::size_t index) {
        // The queue is topped up before its front is taken, so the front is member `index` as long
        // as callers ask for 0, 1, 2 and on in turn.
        while (queued_.size() < ahead_ && next_ < inputs_.size()) {
            // The task writes into a shared slot because it may finish after its deque entry has
            // moved on; the input is captured by reference, so `inputs` must outlive the task.
            auto slot = std::make_shared<std::unique_ptr<Source>>();
            const Input& input = inputs_[next_++];
            queued_.push_back(
                {slot, pool_.submit([slot, &input] { *slot = std::make_unique<Source>(input); })});
        }
        Pending pending = std::move(queued_.front());
        queued_.pop_front();
        if (!finished(pool_, pending.done, inputs_[index].path)) {
            return nullptr;
        }
        std::unique_ptr<Source> source = std::move(*pending.slot);
        // A source that was built but failed carries its message in error(), complained about here
        // on the writing thread.
        if (!source->error().empty()) {
            complain(source->error());
            return nullptr;
        }
        return source;
    }

  private:
    struct Pending {
        std::shared_ptr<std::unique_ptr<Source>> slot;
        std::future<void> done;
    };

    WorkerPool& pool_;
    const std::vector<Input>& inputs_;
    std::size_t ahead_;
    std::size_t next_ = 0;
    std::deque<Pending> queued_;
};

bool zipFailed(const ArchiveWriter& zip) {
    complain("cannot write the archive: " + zip.error());
    return false;
}

bool storeMember(ArchiveWriter& zip, Source& source, const Input& input, Progress& progress,
                 std::vector<unsigned char>& buffer) {
    if (!zip.beginMember(input.memberName, source.info(), false)) {
        return zipFailed(zip);
    }
    // The same buffer serves every stored member and is only resized, so its memory is allocated
    // once.
    buffer.resize(kStoreChunk);
    const bool passed = source.pass(buffer, [&](const unsigned char* data, std::size_t size) {
        if (size > 0 && !zip.write(data, size)) {
            return zipFailed(zip);
        }
        progress.advance(size);
        return true;
    });
    if (!passed) {
        return false;
    }
    return zip.endMember(source.size(), 0) || zipFailed(zip);
}

// Cuts the member into blocks deflated on the workers and writes them in order as they come back, with
// a fixed number of blocks in flight.
bool deflateMember(ArchiveWriter& zip, WorkerPool& pool, Source& source, const Input& input,
                   Progress& progress) {
    if (!zip.beginMember(input.memberName, source.info(), true)) {
        return zipFailed(zip);
    }
    struct Pending {
        std::shared_ptr<Block> block;
        std::future<void> done;
    };
    std::deque<Pending> inFlight;
    // Reaching this count writes the oldest block before more are cut, which bounds the memory
    // held in blocks.
    const std::size_t maxInFlight = 4 * pool.threads();
    std::vector<std::shared_ptr<Block>> spare;  // written pieces, whose buffers are used again
    uLong crc = crc32(0, nullptr, 0);
    // Always the oldest first: writing out of order would scramble the stream, and crc32_combine()
    // needs each block's input length in sequence.
    auto writeOldest = [&]() {
        Pending pending = std::move(inFlight.front());
        inFlight.pop_front();
        if (!finished(pool, pending.done, input.path)) {
            return false;
        }
        const Block& block = *pending.block;
        if (!zip.write(block.output.data(), block.outputSize)) {
            return zipFailed(zip);
        }
        crc = crc32_combine(crc, block.crc, static_cast<z_off_t>(block.inputSize));
        progress.advance(block.inputSize);
        spare.push_back(std::move(pending.block));
        return true;
    };

    const std::uint64_t size = source.size();
    std::uint64_t offset = 0;
    std::vector<unsigned char> dictionary;
    while (offset < size) {
        std::shared_ptr<Block> block;
        if (spare.empty()) {
            block = std::make_shared<Block>();
            block->input.resize(kBlockSize);
        } else {
            block = std::move(spare.back());
            spare.pop_back();
        }
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kBlockSize));
        block->inputSize = length;
        std::size_t have = 0;
        // The first block starts with the bytes the Source already holds in head(); only the rest
        // is read from the file.
        if (offset == 0) {
            have = source.head().size();
            std::copy(source.head().begin(), source.head().end(), block->input.begin());
        }
        if (!source.read(block->input.data() + have, length - have)) {
            complain(source.error());
            return false;
        }
        // The previous block's tail (empty for the first) becomes this block's dictionary, then
        // `dictionary` takes this block's last min(length, 32 KiB). Example: 600 KiB gives blocks
        // of 256, 256 and 88 KiB; the second and third each get the 32 KiB before them, and only
        // the third is marked last.
        block->dictionary.swap(dictionary);
        block->last = offset + length == size;
        const auto end = block->input.begin() + static_cast<std::ptrdiff_t>(length);
        dictionary.assign(end - static_cast<std::ptrdiff_t>(std::min(length, kDictionarySize)), end);
        offset += length;
        inFlight.push_back({block, pool.submit([block] { deflateBlock(*block); })});
        while (inFlight.size() >= maxInFlight) {
            if (!writeOldest()) {
                return false;
            }
        }
    }
    // Once the whole size has been cut, the blocks still in flight are written in order.
    while (!inFlight.empty()) {
        if (!writeOldest()) {
            return false;
        }
    }
    // After all `size` bytes, the source must also report its end; otherwise its error() is
    // complained about.
    if (!source.atEnd()) {
        complain(source.error());
        return false;
    }
    return zip.endMember(size, static_cast<std::uint32_t>(crc)) || zipFailed(zip);
}

}  // namespace

bool writeArchive(ArchiveWriter& zip, const std::vector<Input>& inputs, Progress& progress) {
    if (!zip.error().empty()) {
        return zipFailed(zip);
    }
    // The pool goes last, after every task that refers to the objects above has ended or been dropped.
    WorkerPool pool(compressionThreads());
    zip.useWorkers(pool, inputs.size());
    Sources sources(pool, inputs);
    std::vector<unsigned char> storeBuffer;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::unique_ptr<Source> source = sources.take(i);
        if (!source) {
            return false;
        }
        // deflate() is the Source's own choice; members it declines are stored unchanged.
        const bool ok = source->deflate() ? deflateMember(zip, pool, *source, inputs[i], progress)
                                          : storeMember(zip, *source, inputs[i], progress, storeBuffer);
        if (!ok) {
            return false;
        }
    }
    return zip.finish() || zipFailed(zip);
}

}  // namespace rar
