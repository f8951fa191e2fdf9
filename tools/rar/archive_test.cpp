/*
 * Tests an archive by reading every member to its end, writing nothing, and turns what the readers
 * report into an exit code. The central directory is read first with ZipDirectory; when it holds
 * any WinZip AES member the archive is read through MemberData, with keys prepared on a worker
 * pool. Otherwise ZipReader reads it over libarchive in two passes: one over the headers to total
 * the sizes for the progress, one over the data. Key results go into a KeyVerdict and are reported
 * only after every member, ahead of any damage.
 */
#include "archive_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "files.h"
#include "keys_ahead.h"
#include "member_data.h"
#include "progress.h"
#include "worker_pool.h"
#include "zip_directory.h"
#include "zip_reader.h"

namespace rar {

namespace {

// An archive that holds WinZip AES members, read through the archiver's own reader (member_data.h).
int testWithOwnReader(int fd, const ZipDirectory& directory, const std::string& key) {
    const std::vector<DirectoryEntry>& entries = directory.entries();
    // With no key, an archive holding any AES member is refused on the first such name, without
    // opening a member.
    if (key.empty()) {
        // Without the key the archive cannot be tested: told from the directory, no member read.
        for (const DirectoryEntry& entry : entries) {
            if (entry.aes) {
                return keyRefused(false, entry.name);
            }
        }
    }
    std::uint64_t total = 0;
    for (const DirectoryEntry& entry : entries) {
        total += entry.size;
    }
    // The pool goes last, after the keys made on it.
    WorkerPool pool(compressionThreads());
    // Every entry is marked wanted, so take(index) is called for each member in turn.
    KeysAhead keys(pool, fd, entries, std::vector<bool>(entries.size(), true), key);
    Progress progress(total);
    progress.start();
    bool whole = true;
    KeyVerdict verdict;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const DirectoryEntry& entry = entries[index];
        MemberData member(fd, entry);
        const MemberData::KeyCheck check = member.open(key, keys.take(index));
        if (check == MemberData::KeyCheck::Refused) {
            // The next member may still take the key: the verdict is made at the end.
            verdict.record(false, entry.name);
            continue;
        }
        // Damage ends only this member; the loop goes on with the next.
        if (check == MemberData::KeyCheck::Damaged) {
            complain(quoted(entry.name) + " is damaged: " + member.error());
            whole = false;
            continue;
        }
        // Only AES members count as accepting the key, so plain members leave the verdict
        // untouched.
        if (entry.aes) {
            verdict.record(true, entry.name);
        }
        for (;;) {
            const unsigned char* data = nullptr;
            std::size_t size = 0;
            // The data are only counted; reading them through is what lets MemberData report
            // damage as a pull result.
            const MemberData::Pull pull = member.next(data, size);
            if (pull == MemberData::Pull::End) {
                break;
            }
            if (pull == MemberData::Pull::Damaged) {
                complain(quoted(entry.name) + " is damaged: " + member.error());
                whole = false;
                break;
            }
            progress.advance(size);
        }
    }
    // A refused key outweighs damage, and the progress is finished only on a whole run.
    if (verdict.anyRefused()) {
        return verdict.complainAndStatus(true);
    }
    if (!whole) {
        return kExitDamaged;
    }
    progress.finish();
    return kExitOk;
}

}  // namespace

int testArchive(const std::string& archivePath, const std::string& key) {
    Fd file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        complain("cannot read " + quoted(archivePath) + ": " + systemError());
        return kExitFatal;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ZipDirectory own;
    // A file ZipDirectory cannot read still goes on to the second path, with no directory given to
    // readStoredMembers.
    const bool zip = own.read(file.get());
    if (zip && own.anyAes()) {
        return testWithOwnReader(file.get(), own, key);
    }
    StoredMembers stored;
    if (std::string why; !readStoredMembers(file.get(), zip ? &own : nullptr, stored, why)) {
        complain("cannot read " + quoted(archivePath) + ": " + why);
        return kExitDamaged;
    }

    // The directory first, for the number of bytes the progress counts against.
    std::uint64_t total = 0;
    {
        // This reader lives only in the block, so it is closed before the second opens on the same
        // descriptor; sizes unset or not positive add nothing.
        ZipReader directory;
        if (!directory.open(file.get(), key, stored)) {
            return notAnArchive(archivePath, directory);
        }
        archive_entry* entry = nullptr;
        ZipReader::Header header = ZipReader::Header::Member;
        while ((header = directory.next(entry)) != ZipReader::Header::End) {
            if (header == ZipReader::Header::Broken) {
                complain("cannot read " + quoted(archivePath) + ": " + directory.error());
                return kExitDamaged;
            }
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
            }
        }
    }

    ZipReader reader;
    // The first pass moved the descriptor's offset, so it is rewound before reading again.
    if (::lseek(file.get(), 0, SEEK_SET) != 0 || !reader.open(file.get(), key, stored)) {
        return notAnArchive(archivePath, reader);
    }
    Progress progress(total);
    progress.start();
    bool whole = true;
    KeyVerdict verdict;
    for (;;) {
        archive_entry* entry = nullptr;
        const ZipReader::Header header = reader.next(entry);
        if (header == ZipReader::Header::End) {
            break;
        }
        if (header == ZipReader::Header::Broken) {
            complain("cannot read " + quoted(archivePath) + ": " + reader.error());
            return kExitDamaged;
        }
        // The name is taken before the damage check so the message can show it.
        const std::string name = reader.name();
        if (header == ZipReader::Header::Damaged) {
            complain(quoted(name) + " is damaged: " + reader.error());
            whole = false;
            continue;
        }
        bool keyChecked = false;
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            const ZipReader::Pull pull = reader.data(block, size);
            if (pull == ZipReader::Pull::End) {
                break;
            }
            if (pull == ZipReader::Pull::Refused) {
                // The next member may still take the key: the verdict is made at the end.
                verdict.record(false, name);
                // Without a key the test stops at the first refusal, passing false; with one, the
                // next member is tried.
                if (!reader.haveKey()) {
                    return verdict.complainAndStatus(reader.haveKey());
                }
                break;
            }
            // Broken ends the whole test; any other result marks only this member damaged.
            if (pull != ZipReader::Pull::Data) {
                complain(quoted(name) + " is damaged: " + reader.error());
                if (pull == ZipReader::Pull::Broken) {
                    return kExitDamaged;
                }
                whole = false;
                break;
            }
            // Data flowing means the key was taken: recorded once per member, only when libarchive
            // says its data are encrypted.
            if (!keyChecked && archive_entry_is_data_encrypted(entry) == 1) {
                verdict.record(true, name);
            }
            keyChecked = true;
            progress.advance(size);
        }
    }
    // Closing can report a failure of its own, counted as damage.
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": " + reader.error());
        return kExitDamaged;
    }
    // The same order as the other path: a refused key first, then damage.
    if (verdict.anyRefused()) {
        return verdict.complainAndStatus(reader.haveKey());
    }
    if (!whole) {
        return kExitDamaged;
    }
    progress.finish();
    return kExitOk;
}

}  // namespace rar
