#include "extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "files.h"
#include "names.h"

namespace rar {

namespace {

constexpr std::size_t kReadBlock = 1 << 20;

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

std::string archiveError(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

// Why a member of this type is not extracted, or "" for a plain file.
std::string typeRefusal(archive_entry* entry) {
    if (archive_entry_hardlink(entry) != nullptr) {
        return "hard link";
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
            return {};
        case AE_IFLNK:
            return "symbolic link";
        case AE_IFCHR:
        case AE_IFBLK:
            return "device";
        case AE_IFIFO:
            return "pipe";
        case AE_IFSOCK:
            return "socket";
        default:
            return "not a plain file";
    }
}

bool writeAll(int fd, const char* data, std::size_t size, std::int64_t offset) {
    while (size > 0) {
        const ssize_t done = ::pwrite(fd, data, size, offset);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

enum class Outcome { Extracted, Failed, ArchiveBroken };

// Copies the data of the current member into a temporary file and renames it over `fileName`
// only once every byte has been read and checked.
Outcome extractMember(archive* reader, archive_entry* entry, const std::string& fileName) {
    TempFile temp;
    if (!temp.create({}, fileName)) {
        complain("cannot create " + quoted(fileName) + ": " + systemError());
        return Outcome::Failed;
    }
    std::int64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            complain("cannot extract " + quoted(fileName) + ": " + archiveError(reader));
            return status == ARCHIVE_FATAL ? Outcome::ArchiveBroken : Outcome::Failed;
        }
        if (!writeAll(temp.fd(), static_cast<const char*>(block), size, offset)) {
            complain("cannot write " + quoted(fileName) + ": " + systemError());
            return Outcome::Failed;
        }
        end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
    }
    // A member may end in a hole.
    const std::int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : end;
    if (size > end && ::ftruncate(temp.fd(), size) != 0) {
        complain("cannot write " + quoted(fileName) + ": " + systemError());
        return Outcome::Failed;
    }
    if (archive_entry_mtime_is_set(entry)) {
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}};
        ::futimens(temp.fd(), times);
    }
    // Owner read and write always; never set-id bits.
    const unsigned permissions = (archive_entry_perm(entry) & 0777) | 0600;
    if (!temp.commit(fileName, permissions, false)) {
        complain("cannot write " + quoted(fileName) + ": " + systemError());
        return Outcome::Failed;
    }
    return Outcome::Extracted;
}

}  // namespace

int extract(const std::string& archivePath) {
    Fd file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        complain("cannot read " + quoted(archivePath) + ": " + systemError());
        return kExitFailed;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ArchivePtr reader(archive_read_new(), archive_read_free);
    if (!reader || archive_read_support_format_zip_seekable(reader.get()) != ARCHIVE_OK) {
        complain("cannot start reading " + quoted(archivePath));
        return kExitFailed;
    }
    // Only the reader that starts from the central directory at the end is enabled, so a file that is
    // not a ZIP and a ZIP cut short are both turned away here.
    if (archive_read_open_fd(reader.get(), file.get(), kReadBlock) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": not a complete archive (" +
                 archiveError(reader.get()) + ")");
        return kExitFailed;
    }

    bool allWell = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_FATAL) {
            complain("cannot read " + quoted(archivePath) + ": " + archiveError(reader.get()));
            return kExitFailed;
        }
        const char* storedName = archive_entry_pathname(entry);
        const std::string name = storedName ? storedName : "";
        if (status == ARCHIVE_FAILED) {
            complain("skipped " + quoted(name) + ": " + archiveError(reader.get()));
            allWell = false;
            continue;
        }
        if (archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr) {
            continue;  // folders are not extracted
        }
        const MemberTarget target = memberTarget(name);
        std::string refusal = storedName ? target.refusal : "its name is not UTF-8 text";
        if (refusal.empty()) {
            refusal = typeRefusal(entry);
        }
        if (!refusal.empty()) {
            complain("refused " + quoted(name) + ": " + refusal);
            allWell = false;
            continue;
        }
        switch (extractMember(reader.get(), entry, target.fileName)) {
            case Outcome::Extracted:
                break;
            case Outcome::Failed:
                allWell = false;
                break;
            case Outcome::ArchiveBroken:
                return kExitFailed;
        }
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": " + archiveError(reader.get()));
        return kExitFailed;
    }
    return allWell ? kExitOk : kExitFailed;
}

}  // namespace rar
