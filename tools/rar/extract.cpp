#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "files.h"
#include "names.h"
#include "zip_reader.h"

namespace rar {

namespace {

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

bool isFolder(archive_entry* entry) {
    return archive_entry_filetype(entry) == AE_IFDIR && archive_entry_hardlink(entry) == nullptr;
}

// What happens to one member, decided from the directory before anything is written.
struct Plan {
    std::string storedName;
    bool wanted = false;     // named on the command line (or nothing was named) and not a folder
    std::string fileName;    // where it lands, when it may be extracted
    std::string refusal;     // why it may not
    std::uint64_t size = 0;  // as the directory declares it
};

Plan planMember(archive_entry* entry, const std::vector<std::string>& wanted) {
    Plan plan;
    const char* storedName = archive_entry_pathname(entry);
    plan.storedName = storedName ? storedName : "";
    plan.wanted = !isFolder(entry) && isWantedMember(wanted, plan.storedName);
    if (!plan.wanted) {
        return plan;
    }
    const MemberTarget target = memberTarget(plan.storedName);
    plan.refusal = storedName ? target.refusal : "its name is not UTF-8 text";
    if (plan.refusal.empty()) {
        plan.refusal = typeRefusal(entry);
    }
    if (plan.refusal.empty() && (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)) {
        plan.refusal = "its size is not recorded";
    }
    if (plan.refusal.empty()) {
        plan.fileName = target.fileName;
        plan.size = static_cast<std::uint64_t>(archive_entry_size(entry));
    }
    return plan;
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

enum class Outcome {
    Extracted,
    Failed,  // this member is not extracted; the others go on
    Stop,    // nothing more is extracted: the archive is broken, the disk full, or a member too big
};

// Copies the data of the current member into a temporary file and renames it over its name only once
// every byte has been read and checked. Never writes more than the directory declared.
Outcome extractMember(archive* reader, archive_entry* entry, const Plan& plan) {
    const std::string& fileName = plan.fileName;
    TempFile temp;
    if (!temp.create({}, fileName)) {
        complain("cannot create " + quoted(fileName) + ": " + systemError());
        return Outcome::Stop;
    }
    std::uint64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            const char* text = archive_error_string(reader);
            complain("cannot extract " + quoted(fileName) + ": " + (text ? text : "unknown error"));
            return status == ARCHIVE_FATAL ? Outcome::Stop : Outcome::Failed;
        }
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > plan.size) {
            complain("cannot extract " + quoted(fileName) + ": it holds more than the archive declares");
            return Outcome::Stop;
        }
        if (!writeAll(temp.fd(), static_cast<const char*>(block), size, offset)) {
            complain("cannot write " + quoted(fileName) + ": " + systemError());
            return Outcome::Stop;
        }
        end = std::max<std::uint64_t>(end, static_cast<std::uint64_t>(offset) + size);
    }
    // A member may end in a hole.
    if (plan.size > end && ::ftruncate(temp.fd(), static_cast<off_t>(plan.size)) != 0) {
        complain("cannot write " + quoted(fileName) + ": " + systemError());
        return Outcome::Stop;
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
        return Outcome::Stop;
    }
    return Outcome::Extracted;
}

// Whether the key opens the current member: its first piece of data is read (libarchive checks the key
// before any data). Damage found here is left for the extraction to report.
bool keyFits(const ZipReader& reader, archive_entry* entry) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader.get(), &block, &size, &offset);
    return status == ARCHIVE_OK || status == ARCHIVE_EOF || readFault(reader, entry) != ReadFault::Key;
}

// Whole blocks of the file system, as the members will take them.
std::uint64_t blocksOf(std::uint64_t size, std::uint64_t blockSize) {
    return blockSize == 0 ? size : (size + blockSize - 1) / blockSize * blockSize;
}

}  // namespace

int extract(const std::string& archivePath, const std::vector<std::string>& wanted, const std::string& key) {
    Fd file(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        complain("cannot read " + quoted(archivePath) + ": " + systemError());
        return kExitFailed;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    struct statvfs space {};
    if (::statvfs(".", &space) != 0) {
        complain("cannot read the free space of the current folder: " + systemError());
        return kExitFailed;
    }

    // The directory first: which members are taken, the room they need, and whether the key fits.
    std::vector<Plan> plans;
    std::uint64_t needed = 0;
    {
        ZipReader directory;
        if (!directory.open(file.get(), key)) {
            return notAnArchive(archivePath, directory);
        }
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(directory.get(), &entry);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status == ARCHIVE_FATAL) {
                complain("cannot read " + quoted(archivePath) + ": " + directory.error());
                return kExitFailed;
            }
            plans.push_back(planMember(entry, wanted));
            const Plan& plan = plans.back();
            if (!plan.wanted || !plan.refusal.empty() || status == ARCHIVE_FAILED) {
                continue;
            }
            needed += blocksOf(plan.size, space.f_frsize);
            if (archive_entry_is_data_encrypted(entry) == 1 && !keyFits(directory, entry)) {
                return keyRefused(directory, plan.storedName);
            }
        }
    }
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (needed > available) {
        complain("not enough free space to extract: " + std::to_string(needed) + " bytes needed, " +
                 std::to_string(available) + " bytes free");
        return kExitFailed;
    }

    ZipReader reader;
    if (::lseek(file.get(), 0, SEEK_SET) != 0 || !reader.open(file.get(), key)) {
        return notAnArchive(archivePath, reader);
    }
    bool allWell = true;
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_FATAL) {
            complain("cannot read " + quoted(archivePath) + ": " + reader.error());
            return kExitFailed;
        }
        if (index >= plans.size() || plans[index].storedName != memberName(entry)) {
            complain("cannot read " + quoted(archivePath) + ": it changed while it was being read");
            return kExitFailed;
        }
        const Plan& plan = plans[index];
        if (!plan.wanted) {
            continue;
        }
        if (status == ARCHIVE_FAILED) {
            complain("skipped " + quoted(plan.storedName) + ": " + reader.error());
            allWell = false;
            continue;
        }
        if (!plan.refusal.empty()) {
            complain("refused " + quoted(plan.storedName) + ": " + plan.refusal);
            allWell = false;
            continue;
        }
        switch (extractMember(reader.get(), entry, plan)) {
            case Outcome::Extracted:
                break;
            case Outcome::Failed:
                if (readFault(reader, entry) == ReadFault::Key) {
                    return keyRefused(reader, plan.storedName);
                }
                allWell = false;
                break;
            case Outcome::Stop:
                return kExitFailed;
        }
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": " + reader.error());
        return kExitFailed;
    }
    return allWell ? kExitOk : kExitFailed;
}

}  // namespace rar
