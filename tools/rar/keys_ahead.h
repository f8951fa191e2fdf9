// Key derivation ahead of the reading: WinZip AES derives each member's keys from its own salt with
// PBKDF2-HMAC-SHA1 at 1000 rounds, about a millisecond a member, which an archive of many small members
// would otherwise pay one after the other.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "winzip_aes.h"
#include "zip_directory.h"

namespace rar {

class WorkerPool;

// The keys of the encrypted members an archive's reading will open, derived (PBKDF2 at 1000 rounds, the
// costly part of a small member) on the compression threads a few members ahead of the reading, and kept
// until the object goes.
class KeysAhead {
  public:
    // `wanted[i]`: member i will be opened. The pool, the file, the entries and the key outlive the object.
    KeysAhead(WorkerPool& pool, int fd, const std::vector<DirectoryEntry>& entries, std::vector<bool> wanted,
              const std::string& key);
    ~KeysAhead();
    KeysAhead(const KeysAhead&) = delete;
    KeysAhead& operator=(const KeysAhead&) = delete;

    // The keys of member `index`, or nullptr when it is not an encrypted member that is wanted or its salt
    // could not be read (MemberData::open then finds out why).
    const AesMemberKeys* take(std::size_t index);

  private:
    struct Slot;
    void submitBefore(std::size_t end);

    WorkerPool& pool_;
    int fd_;
    const std::vector<DirectoryEntry>& entries_;
    std::vector<bool> wanted_;
    const std::string& key_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::size_t submitted_ = 0;  // members below this index have been handed to the pool
    std::size_t ahead_;
};

}  // namespace rar
