#include "extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "files.h"
#include "keys_ahead.h"
#include "member_data.h"
#include "names.h"
#include "worker_pool.h"
#include "zip_directory.h"
#include "zip_reader.h"

namespace rar {

namespace {

// What the extraction needs to know of a member, whichever reader read the directory.
struct MemberFacts {
    std::string storedName;  // the stored bytes, a NUL among them included; "" when they are not UTF-8 text
    bool utf8 = false;
    bool folder = false;
    std::string typeRefusal;  // why a member of this type is not extracted, or "" for a plain file
    bool sizeKnown = false;
    std::int64_t size = 0;
    unsigned permissions = 0;
    std::optional<timespec> modified;
};

// The refusal of a member whose (Unix) file type is not a plain file, or "" for a plain file. The types are
// libarchive's, which are the Unix ones a ZIP records on every system (Windows has no link or socket type).
std::string typeRefusal(unsigned fileType) {
    switch (fileType) {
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

// `name`: the member's name as the reader gives it (ZipReader::name()).
MemberFacts factsOf(archive_entry* entry, const std::string& name) {
    MemberFacts facts;
    facts.utf8 = archive_entry_pathname(entry) != nullptr;
    facts.storedName = facts.utf8 ? name : "";
    const bool hardLink = archive_entry_hardlink(entry) != nullptr;
    facts.folder = archive_entry_filetype(entry) == AE_IFDIR && !hardLink;
    facts.typeRefusal = hardLink ? "hard link" : typeRefusal(archive_entry_filetype(entry));
    facts.sizeKnown = archive_entry_size_is_set(entry);
    facts.size = archive_entry_size(entry);
    facts.permissions = archive_entry_perm(entry);
    if (archive_entry_mtime_is_set(entry)) {
        facts.modified = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    }
    return facts;
}

MemberFacts factsOf(const DirectoryEntry& entry) {
    MemberFacts facts;
    facts.utf8 = isUtf8(entry.name);
    facts.storedName = facts.utf8 ? entry.name : "";
    facts.folder = entry.isFolder();
    const unsigned mode = entry.unixMode();
    facts.typeRefusal = facts.folder ? std::string() : typeRefusal(mode != 0 ? (mode & AE_IFMT) : AE_IFREG);
    facts.sizeKnown = entry.size <= static_cast<std::uint64_t>(INT64_MAX);
    facts.size = static_cast<std::int64_t>(entry.size);
    facts.permissions = mode != 0 ? (mode & 0777) : 0644;
    facts.modified = timespec{entry.modificationTime(), 0};
    return facts;
}

// What happens to one member, decided from the directory before anything is written.
struct Plan {
    std::string storedName;
    bool wanted = false;     // named on the command line (or nothing was named) and not a folder
    std::string fileName;    // where it lands, when it may be extracted
    std::string refusal;     // why it may not
    std::uint64_t size = 0;  // as the directory declares it
    unsigned permissions = 0;
    std::optional<timespec> modified;
};

Plan planMember(const MemberFacts& facts, const std::vector<std::string>& wanted) {
    Plan plan;
    plan.storedName = facts.storedName;
    plan.wanted = !facts.folder && isWantedMember(wanted, plan.storedName);
    if (!plan.wanted) {
        return plan;
    }
    const MemberTarget target = memberTarget(plan.storedName);
    plan.refusal = facts.utf8 ? target.refusal : "its name is not UTF-8 text";
    if (plan.refusal.empty()) {
        plan.refusal = facts.typeRefusal;
    }
    if (plan.refusal.empty() && (!facts.sizeKnown || facts.size < 0)) {
        plan.refusal = "its size is not recorded";
    }
    if (plan.refusal.empty()) {
        plan.fileName = target.fileName;
        plan.size = static_cast<std::uint64_t>(facts.size);
        plan.permissions = facts.permissions;
        plan.modified = facts.modified;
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

// A member's data as a reader hands them out, piece by piece.
class MemberPieces {
  public:
    enum class Pull { Data, End, Damaged, Broken };  // Broken: the archive cannot be read on
    virtual ~MemberPieces() = default;
    // The next piece and where in the member it belongs.
    virtual Pull next(const void*& data, std::size_t& size, std::int64_t& offset) = 0;
    virtual std::string error() const = 0;
};

// The member's data through the checks that `t` makes as well (ZipReader::data()).
class LibarchivePieces : public MemberPieces {
  public:
    explicit LibarchivePieces(ZipReader& reader) : reader_(reader) {}
    Pull next(const void*& data, std::size_t& size, std::int64_t& offset) override {
        const ZipReader::Pull pull = reader_.data(data, size);
        offset = handedOut_;
        handedOut_ += static_cast<std::int64_t>(size);
        switch (pull) {
            case ZipReader::Pull::Data:
                return Pull::Data;
            case ZipReader::Pull::End:
                return Pull::End;
            case ZipReader::Pull::Broken:
                return Pull::Broken;
            case ZipReader::Pull::Damaged:
            case ZipReader::Pull::Refused:  // the key was tried before: this is damage
                break;
        }
        return Pull::Damaged;
    }
    std::string error() const override { return reader_.error(); }

  private:
    ZipReader& reader_;
    std::int64_t handedOut_ = 0;
};

class OwnPieces : public MemberPieces {
  public:
    explicit OwnPieces(MemberData& member) : member_(member) {}
    Pull next(const void*& data, std::size_t& size, std::int64_t& offset) override {
        const unsigned char* bytes = nullptr;
        const MemberData::Pull pull = member_.next(bytes, size);
        data = bytes;
        offset = handedOut_;
        handedOut_ += static_cast<std::int64_t>(size);
        if (pull == MemberData::Pull::Damaged) {
            // Data past the declared size stop the extraction, as they do with the other reader.
            return member_.holdsMoreThanDeclared() ? Pull::Broken : Pull::Damaged;
        }
        return pull == MemberData::Pull::Data ? Pull::Data : Pull::End;
    }
    std::string error() const override { return member_.error(); }

  private:
    MemberData& member_;
    std::int64_t handedOut_ = 0;
};

// Copies the data of a member into a temporary file and renames it over its name only once every byte the
// directory declares has been read and checked (for an encrypted member, its authentication code too).
// Never writes more than the directory declared, and never takes less: a member whose data end early is
// damaged, not padded.
MemberResult extractMember(MemberPieces& pieces, const Plan& plan) {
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
        std::int64_t offset = 0;
        const MemberPieces::Pull pull = pieces.next(block, size, offset);
        if (pull == MemberPieces::Pull::End) {
            break;
        }
        if (pull != MemberPieces::Pull::Data) {
            complain("cannot extract " + quoted(fileName) + ": " + pieces.error());
            return {pull == MemberPieces::Pull::Broken ? Outcome::Stop : Outcome::Failed, kExitDamaged};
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
    if (plan.modified) {
        const timespec times[2] = {{0, UTIME_OMIT}, *plan.modified};
        ::futimens(temp.fd(), times);
    }
    // Owner read and write always; never set-id bits.
    const unsigned permissions = (plan.permissions & 0777) | 0600;
    if (!temp.commit(fileName, permissions, false)) {
        complain("cannot write " + quoted(fileName) + ": " + systemError());
        return {Outcome::Stop, kExitFatal};
    }
    return {Outcome::Extracted};
}

// Whether the key opens the current member: its first piece of data is read (libarchive checks the key
// before any data). Damage found here is left for the extraction to report.
bool keyFits(ZipReader& reader) {
    const void* block = nullptr;
    std::size_t size = 0;
    return reader.data(block, size) != ZipReader::Pull::Refused;
}

// Whole blocks of the file system, as the members will take them.
std::uint64_t blocksOf(std::uint64_t size, std::uint64_t blockSize) {
    return blockSize == 0 ? size : (size + blockSize - 1) / blockSize * blockSize;
}

// Damage outweighs members passed over.
void noteFailure(int& worst, int status) {
    if (worst == kExitOk || status == kExitDamaged) {
        worst = status;
    }
}

// An archive that holds WinZip AES members, read through the archiver's own reader (member_data.h), with
// the same guards as the other: the plan and the key tried on every member to extract before anything is
// written, the free space, and each member renamed into place only when whole.
int extractWithOwnReader(int fd, const ZipDirectory& directory, const std::vector<std::string>& wanted,
                         const std::string& key, const struct statvfs& space) {
    const std::vector<DirectoryEntry>& entries = directory.entries();
    std::vector<Plan> plans;
    std::vector<bool> taken;
    for (const DirectoryEntry& entry : entries) {
        plans.push_back(planMember(factsOf(entry), wanted));
        taken.push_back(plans.back().wanted && plans.back().refusal.empty());
    }
    // The pool goes last, after the keys made on it; they serve the key check and the extraction alike.
    WorkerPool pool(compressionThreads());
    KeysAhead keys(pool, fd, entries, taken, key);
    std::uint64_t needed = 0;
    KeyVerdict verdict;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const DirectoryEntry& entry = entries[index];
        const Plan& plan = plans[index];
        if (!taken[index]) {
            continue;
        }
        needed += blocksOf(plan.size, space.f_frsize);
        if (entry.aes) {
            // Damage found here is left for the extraction to report.
            MemberData member(fd, entry);
            const MemberData::KeyCheck check = member.open(key, keys.take(index));
            if (check != MemberData::KeyCheck::Damaged) {
                verdict.record(check == MemberData::KeyCheck::Fits, plan.storedName);
            }
            if (verdict.anyRefused() && key.empty()) {
                return verdict.complainAndStatus(false);
            }
        }
    }
    if (verdict.anyRefused()) {
        return verdict.complainAndStatus(!key.empty());
    }
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (needed > available) {
        complain("not enough free space to extract: " + std::to_string(needed) + " bytes needed, " +
                 std::to_string(available) + " bytes free");
        return kExitFatal;
    }
    int worst = kExitOk;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Plan& plan = plans[index];
        if (!plan.wanted) {
            continue;
        }
        if (!plan.refusal.empty()) {
            complain("refused " + quoted(plan.storedName) + ": " + plan.refusal);
            noteFailure(worst, kExitWarning);
            continue;
        }
        MemberData member(fd, entries[index]);
        if (member.open(key, keys.take(index)) != MemberData::KeyCheck::Fits) {
            complain("cannot extract " + quoted(plan.fileName) + ": " +
                     (member.error().empty() ? "the key does not fit" : member.error()));
            noteFailure(worst, kExitDamaged);
            continue;
        }
        OwnPieces pieces(member);
        const MemberResult result = extractMember(pieces, plan);
        switch (result.outcome) {
            case Outcome::Extracted:
                break;
            case Outcome::Failed:
                noteFailure(worst, result.status);
                break;
            case Outcome::Stop:
                return result.status;
        }
    }
    return worst;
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

    ZipDirectory own;
    const bool zip = own.read(file.get());
    if (zip && own.anyAes()) {
        return extractWithOwnReader(file.get(), own, wanted, key, space);
    }
    StoredMembers stored;
    if (std::string why; !readStoredMembers(file.get(), zip ? &own : nullptr, stored, why)) {
        complain("cannot read " + quoted(archivePath) + ": " + why);
        return kExitDamaged;
    }

    // The directory first: which members are taken, the room they need, and whether the key fits.
    std::vector<Plan> plans;
    std::uint64_t needed = 0;
    KeyVerdict verdict;
    {
        ZipReader directory;
        if (!directory.open(file.get(), key, stored)) {
            return notAnArchive(archivePath, directory);
        }
        for (;;) {
            archive_entry* entry = nullptr;
            const ZipReader::Header header = directory.next(entry);
            if (header == ZipReader::Header::End) {
                break;
            }
            if (header == ZipReader::Header::Broken) {
                complain("cannot read " + quoted(archivePath) + ": " + directory.error());
                return kExitDamaged;
            }
            plans.push_back(planMember(factsOf(entry, directory.name()), wanted));
            const Plan& plan = plans.back();
            if (!plan.wanted || !plan.refusal.empty() || header == ZipReader::Header::Damaged) {
                continue;
            }
            needed += blocksOf(plan.size, space.f_frsize);
            if (archive_entry_is_data_encrypted(entry) == 1) {
                verdict.record(keyFits(directory), plan.storedName);
                if (verdict.anyRefused() && !directory.haveKey()) {
                    return verdict.complainAndStatus(directory.haveKey());
                }
            }
        }
        if (verdict.anyRefused()) {
            return verdict.complainAndStatus(directory.haveKey());
        }
    }
    const std::uint64_t available = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    if (needed > available) {
        complain("not enough free space to extract: " + std::to_string(needed) + " bytes needed, " +
                 std::to_string(available) + " bytes free");
        return kExitFatal;
    }

    ZipReader reader;
    if (::lseek(file.get(), 0, SEEK_SET) != 0 || !reader.open(file.get(), key, stored)) {
        return notAnArchive(archivePath, reader);
    }
    int worst = kExitOk;
    const auto failed = [&worst](int status) { noteFailure(worst, status); };
    for (std::size_t index = 0;; ++index) {
        archive_entry* entry = nullptr;
        const ZipReader::Header header = reader.next(entry);
        if (header == ZipReader::Header::End) {
            break;
        }
        if (header == ZipReader::Header::Broken) {
            complain("cannot read " + quoted(archivePath) + ": " + reader.error());
            return kExitDamaged;
        }
        if (index >= plans.size() || plans[index].storedName != factsOf(entry, reader.name()).storedName) {
            complain("cannot read " + quoted(archivePath) + ": it changed while it was being read");
            return kExitFatal;
        }
        const Plan& plan = plans[index];
        if (!plan.wanted) {
            continue;
        }
        if (header == ZipReader::Header::Damaged) {
            complain("skipped " + quoted(plan.storedName) + ": " + reader.error());
            failed(kExitDamaged);
            continue;
        }
        if (!plan.refusal.empty()) {
            complain("refused " + quoted(plan.storedName) + ": " + plan.refusal);
            failed(kExitWarning);
            continue;
        }
        LibarchivePieces pieces(reader);
        const MemberResult result = extractMember(pieces, plan);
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
