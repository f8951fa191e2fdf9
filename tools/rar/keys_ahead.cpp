/*
 * Derives the WinZip AES keys of wanted encrypted members on the worker pool ahead of the reader.
 * take(index) first submits every not yet submitted member below index + 1 + ahead_, then waits
 * for that member's task and returns its keys. Each task shares its Slot with the object through a
 * shared_ptr; a slot stays null for members that are unencrypted or unwanted, or when the key is
 * empty.
 */
#include "keys_ahead.h"

#include <exception>
#include <optional>

#include "worker_pool.h"
#include "zip_format.h"

namespace rar {

namespace {

// Where a member's data begin, read from its local header; nullopt when it cannot be read.
std::optional<std::uint64_t> dataStart(int fd, const DirectoryEntry& entry) {
    unsigned char header[zip::kLocalHeaderSize];
    if (!readAt(fd, header, sizeof header, entry.localOffset) || zip::get32(header) != zip::kLocalHeader) {
        return std::nullopt;
    }
    // Bytes 26 and 28 of a local header hold the name and extra-field lengths that sit before the
    // data.
    return entry.localOffset + zip::kLocalHeaderSize + zip::get16(header + 26) + zip::get16(header + 28);
}

}  // namespace

struct KeysAhead::Slot {
    AesMemberKeys keys;
    bool derived = false;
    bool waited = false;
    std::future<void> done;
};

// Example: with four threads ahead_ is 16, so take(0) submits members 0 to 16.
KeysAhead::KeysAhead(WorkerPool& pool, int fd, const std::vector<DirectoryEntry>& entries,
                     std::vector<bool> wanted, const std::string& key)
    : pool_(pool),
      fd_(fd),
      entries_(entries),
      wanted_(std::move(wanted)),
      key_(key),
      slots_(entries.size()),
      ahead_(pool.threads() == 1 ? 1 : 4 * pool.threads()) {}

KeysAhead::~KeysAhead() = default;

void KeysAhead::submitBefore(std::size_t end) {
    for (std::size_t i = submitted_; i < end && i < entries_.size(); ++i) {
        submitted_ = i + 1;
        // submitted_ moves past skipped members too, so no index is examined twice.
        if (!entries_[i].aes || !wanted_[i] || key_.empty()) {
            continue;
        }
        auto slot = std::make_shared<Slot>();
        const int fd = fd_;
        const DirectoryEntry& entry = entries_[i];
        const std::string& key = key_;
        slot->done = pool_.submit([slot, fd, &entry, &key] {
            unsigned char salt[kAesSaltSize];
            const std::optional<std::uint64_t> start = dataStart(fd, entry);
            slot->derived = start && entry.compressedSize >= kAesOverhead &&
                            readAt(fd, salt, sizeof salt, *start) && slot->keys.derive(key, salt);
        });
        slots_[i] = std::move(slot);
    }
}

const AesMemberKeys* KeysAhead::take(std::size_t index) {
    // This member's keys, and those of the next few, which the pool makes while this one is read.
    submitBefore(index + 1 + ahead_);
    Slot* slot = index < slots_.size() ? slots_[index].get() : nullptr;
    if (slot == nullptr) {
        return nullptr;
    }
    // waited makes the wait and get happen once; a later take of the same index returns the stored
    // result.
    if (!slot->waited) {
        slot->waited = true;
        try {
            pool_.wait(slot->done);
            slot->done.get();
        } catch (const std::exception&) {
            // An exception from the task yields nullptr, and MemberData::open then derives the
            // keys itself.
            slot->derived = false;
        }
    }
    return slot->derived ? &slot->keys : nullptr;
}

}  // namespace rar
