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
        if (check == MemberData::KeyCheck::Damaged) {
            complain(quoted(entry.name) + " is damaged: " + member.error());
            whole = false;
            continue;
        }
        if (entry.aes) {
            verdict.record(true, entry.name);
        }
        for (;;) {
            const unsigned char* data = nullptr;
            std::size_t size = 0;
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
    if (ZipDirectory own; own.read(file.get()) && own.anyAes()) {
        return testWithOwnReader(file.get(), own, key);
    }

    // The directory first, for the number of bytes the progress counts against.
    std::uint64_t total = 0;
    {
        ZipReader directory;
        if (!directory.open(file.get(), key)) {
            return notAnArchive(archivePath, directory);
        }
        archive_entry* entry = nullptr;
        int status = ARCHIVE_OK;
        while ((status = archive_read_next_header(directory.get(), &entry)) != ARCHIVE_EOF) {
            if (status == ARCHIVE_FATAL) {
                complain("cannot read " + quoted(archivePath) + ": " + directory.error());
                return kExitDamaged;
            }
            if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
                total += static_cast<std::uint64_t>(archive_entry_size(entry));
            }
        }
    }

    ZipReader reader;
    if (::lseek(file.get(), 0, SEEK_SET) != 0 || !reader.open(file.get(), key)) {
        return notAnArchive(archivePath, reader);
    }
    Progress progress(total);
    progress.start();
    bool whole = true;
    KeyVerdict verdict;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_FATAL) {
            complain("cannot read " + quoted(archivePath) + ": " + reader.error());
            return kExitDamaged;
        }
        const std::string name = memberName(entry);
        if (status != ARCHIVE_OK) {
            complain(quoted(name) + " is damaged: " + reader.error());
            whole = false;
            if (status == ARCHIVE_FAILED) {
                continue;
            }
        }
        std::uint64_t read = 0;
        bool keyChecked = false;
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int dataStatus = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (dataStatus == ARCHIVE_EOF) {
                break;
            }
            if (dataStatus != ARCHIVE_OK) {
                if (!keyChecked && readFault(reader, entry) == ReadFault::Key) {
                    // The next member may still take the key: the verdict is made at the end.
                    verdict.record(false, name);
                    if (!reader.haveKey()) {
                        return verdict.complainAndStatus(reader.haveKey());
                    }
                    read = UINT64_MAX;
                    break;
                }
                complain(quoted(name) + " is damaged: " + reader.error());
                if (dataStatus == ARCHIVE_FATAL) {
                    return kExitDamaged;
                }
                whole = false;
                read = UINT64_MAX;
                break;
            }
            if (!keyChecked && archive_entry_is_data_encrypted(entry) == 1) {
                verdict.record(true, name);
            }
            keyChecked = true;
            read += size;
            progress.advance(size);
        }
        if (read != UINT64_MAX && archive_entry_filetype(entry) == AE_IFREG &&
            archive_entry_size_is_set(entry) &&
            read != static_cast<std::uint64_t>(archive_entry_size(entry))) {
            complain(quoted(name) + " is damaged: it does not hold the size the archive declares");
            whole = false;
        }
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": " + reader.error());
        return kExitDamaged;
    }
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
