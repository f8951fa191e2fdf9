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

struct MemberResult {
    Outcome outcome;
    int status = kExitOk;  // the exit status this member's failure calls for
};

// Copies the data of the current member into a temporary file and renames it over its name only once
// every byte the directory declares has been read and checked. Never writes more than the directory
// declared, and never takes less: a member whose data end early is damaged, not padded.
MemberResult extractMember(archive* reader, archive_entry* entry, const Plan& plan) {
    const std::string& fileName = plan.fileName;
    TempFile temp;
    if (!temp.create({}, fileName)) {
        complain("cannot create " + quoted(fileName) + ": " + systemError());
        return {Outcome::Stop, kExitFatal};
    }
    std::uint64_t delivered = 0;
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
            return {status == ARCHIVE_FATAL ? Outcome::Stop : Outcome::Failed, kExitDamaged};
        }
        if (offset < 0 || static_cast<std::uint64_t>(offset) != delivered || delivered + size > plan.size) {
            complain("cannot extract " + quoted(fileName) + ": it holds more than the archive declares");
            return {Outcome::Stop, kExitDamaged};
        }
        if (!writeAll(temp.fd(), static_cast<const char*>(block), size, offset)) {
            complain("cannot write " + quoted(fileName) + ": " + systemError());
            return {Outcome::Stop, kExitFatal};
        }
        delivered += size;
    }
    if (delivered != plan.size) {
        complain("cannot extract " + quoted(fileName) + ": it holds " + std::to_string(delivered) +
                 " of the " + std::to_string(plan.size) + " bytes the archive declares");
        return {Outcome::Failed, kExitDamaged};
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
        return {Outcome::Stop, kExitFatal};
    }
    return {Outcome::Extracted};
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
        return kExitFatal;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    struct statvfs space {};
    if (::statvfs(".", &space) != 0) {
        complain("cannot read the free space of the current folder: " + systemError());
        return kExitFatal;
    }

    // The directory first: which members are taken, the room they need, and whether the key fits.
    std::vector<Plan> plans;
    std::uint64_t needed = 0;
    KeyVerdict verdict;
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
                return kExitDamaged;
            }
            plans.push_back(planMember(entry, wanted));
            const Plan& plan = plans.back();
            if (!plan.wanted || !plan.refusal.empty() || status == ARCHIVE_FAILED) {
                continue;
            }
            needed += blocksOf(plan.size, space.f_frsize);
            if (archive_entry_is_data_encrypted(entry) == 1) {
                verdict.record(keyFits(directory, entry), plan.storedName);
                if (verdict.anyRefused() && !directory.haveKey()) {
                    return verdict.complainAndStatus(directory);
                }
            }
        }
        if (verdict.anyRefused()) {
            return verdict.complainAndStatus(directory);
        }
    }
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (needed > available) {
        complain("not enough free space to extract: " + std::to_string(needed) + " bytes needed, " +
                 std::to_string(available) + " bytes free");
        return kExitFatal;
    }

    ZipReader reader;
    if (::lseek(file.get(), 0, SEEK_SET) != 0 || !reader.open(file.get(), key)) {
        return notAnArchive(archivePath, reader);
    }
    int worst = kExitOk;  // damage outweighs members passed over
    const auto failed = [&worst](int status) {
        if (worst == kExitOk || status == kExitDamaged) {
            worst = status;
        }
    };
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status == ARCHIVE_FATAL) {
            complain("cannot read " + quoted(archivePath) + ": " + reader.error());
            return kExitDamaged;
        }
        if (index >= plans.size() || plans[index].storedName != memberName(entry)) {
            complain("cannot read " + quoted(archivePath) + ": it changed while it was being read");
            return kExitFatal;
        }
        const Plan& plan = plans[index];
        if (!plan.wanted) {
            continue;
        }
        if (status == ARCHIVE_FAILED) {
            complain("skipped " + quoted(plan.storedName) + ": " + reader.error());
            failed(kExitDamaged);
            continue;
        }
        if (!plan.refusal.empty()) {
            complain("refused " + quoted(plan.storedName) + ": " + plan.refusal);
            failed(kExitWarning);
            continue;
        }
        const MemberResult result = extractMember(reader.get(), entry, plan);
        switch (result.outcome) {
            case Outcome::Extracted:
                break;
            case Outcome::Failed:
                failed(result.status);
                break;
            case Outcome::Stop:
                return result.status;
        }
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        complain("cannot read " + quoted(archivePath) + ": " + reader.error());
        return kExitDamaged;
    }
    return worst;
}

}  // namespace rar
