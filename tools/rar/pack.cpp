#include "pack.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "files.h"
#include "names.h"

namespace rar {

namespace {

constexpr std::size_t kChunk = 1 << 20;

struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

struct Input {
    std::string path;
    std::string memberName;
};

// Collects the files to pack, in command-line order, each file once.
class InputList {
  public:
    explicit InputList(std::optional<FileId> archive) : archive_(archive) {}

    // Adds one command-line argument: a file, or a folder and a pattern for its last component.
    bool add(const std::string& argument);
    const std::vector<Input>& inputs() const { return inputs_; }

  private:
    bool addFile(const std::string& path, const struct stat& info);
    bool addPattern(const std::string& argument);

    std::optional<FileId> archive_;
    std::vector<Input> inputs_;
    std::set<FileId> seen_;
    std::set<std::string> memberNames_;
};

bool InputList::add(const std::string& argument) {
    struct stat info {};
    std::string path = argument;
    bool exists = ::stat(path.c_str(), &info) == 0;
    const int error = errno;
    if (!exists) {
        // Command lines built by joining pieces with blanks may leave blanks at the end of a name.
        const auto end = argument.find_last_not_of(' ');
        if (end != std::string::npos && end + 1 < argument.size()) {
            const std::string trimmed = argument.substr(0, end + 1);
            if (::stat(trimmed.c_str(), &info) == 0) {
                path = trimmed;
                exists = true;
            }
        }
    }
    if (exists) {
        if (!S_ISREG(info.st_mode)) {
            complain(quoted(path) + " is not a file");
            return false;
        }
        return addFile(path, info);
    }
    if (hasWildcards(baseNameOf(argument))) {
        return addPattern(argument);
    }
    errno = error;
    complain("cannot read " + quoted(argument) + ": " + systemError());
    return false;
}

bool InputList::addFile(const std::string& path, const struct stat& info) {
    const FileId id{info.st_dev, info.st_ino};
    if (id == archive_ || !seen_.insert(id).second) {
        return true;
    }
    std::string name = baseNameOf(path);
    if (!isUtf8(name)) {
        complain("the name of " + quoted(path) + " is not UTF-8 text");
        return false;
    }
    if (!memberNames_.insert(name).second) {
        complain("two different files would both be stored as " + quoted(name));
        return false;
    }
    inputs_.push_back({path, std::move(name)});
    return true;
}

bool InputList::addPattern(const std::string& argument) {
    std::string pattern = baseNameOf(argument);
    const auto end = pattern.find_last_not_of(' ');
    pattern.erase(end == std::string::npos ? 0 : end + 1);
    const std::string folder = folderOf(argument);

    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) {
        complain("cannot read folder " + quoted(folder.empty() ? "." : folder) + ": " + systemError());
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != ".." && matchesPattern(pattern, name)) {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        complain("cannot read folder " + quoted(folder.empty() ? "." : folder) + ": " + systemError());
        return false;
    }
    std::sort(names.begin(), names.end());

    bool matched = false;
    for (const std::string& name : names) {
        const std::string path = joinPath(folder, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        const FileId id{info.st_dev, info.st_ino};
        if (id == archive_) {
            continue;
        }
        matched = true;
        if (!addFile(path, info)) {
            return false;
        }
    }
    if (!matched) {
        complain("no files match " + quoted(argument));
        return false;
    }
    return true;
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPtr = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

bool archiveFailed(archive* writer, const std::string& what) {
    const char* text = archive_error_string(writer);
    complain(what + ": " + (text ? text : "unknown error"));
    return false;
}

// Streams one file into the archive as a member.
bool writeMember(archive* writer, const Input& input, std::vector<char>& buffer) {
    Fd file(::open(input.path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0) {
        complain("cannot read " + quoted(input.path) + ": " + systemError());
        return false;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    EntryPtr entry(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(entry.get(), input.memberName.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), info.st_mode & 0777);
    archive_entry_set_size(entry.get(), info.st_size);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN) {
        return archiveFailed(writer, "cannot add " + quoted(input.path));
    }

    std::int64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            complain("cannot read " + quoted(input.path) + ": " + systemError());
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
        if (total > info.st_size) {
            break;
        }
        if (archive_write_data(writer, buffer.data(), static_cast<std::size_t>(got)) != got) {
            return archiveFailed(writer, "cannot add " + quoted(input.path));
        }
    }
    if (total != info.st_size) {
        complain(quoted(input.path) + " changed while it was being packed");
        return false;
    }
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        return archiveFailed(writer, "cannot add " + quoted(input.path));
    }
    return true;
}

bool writeArchive(int fd, const std::vector<Input>& inputs) {
    ArchivePtr writer(archive_write_new(), archive_write_free);
    if (!writer || archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
        archive_write_set_options(writer.get(), "zip:compression=deflate,zip:compression-level=6") !=
            ARCHIVE_OK ||
        archive_write_set_bytes_per_block(writer.get(), 64 * 1024) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(writer.get(), fd) != ARCHIVE_OK) {
        return archiveFailed(writer.get(), "cannot start the archive");
    }
    std::vector<char> buffer(kChunk);
    for (const Input& input : inputs) {
        if (!writeMember(writer.get(), input, buffer)) {
            return false;
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return archiveFailed(writer.get(), "cannot finish the archive");
    }
    return true;
}

bool endsWithRar(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return tail == ".rar";
}

}  // namespace

int pack(const std::string& archiveName, const std::vector<std::string>& inputs) {
    const std::string target = endsWithRar(archiveName) ? archiveName : archiveName + ".rar";

    std::optional<FileId> existing;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            complain(quoted(target) + " is a folder");
            return kExitFailed;
        }
        existing = FileId{info.st_dev, info.st_ino};
    }

    InputList list(existing);
    for (const std::string& argument : inputs) {
        if (!list.add(argument)) {
            return kExitFailed;
        }
    }
    if (list.inputs().empty()) {
        complain("no files to add");
        return kExitFailed;
    }

    TempFile temp;
    if (!temp.create(folderOf(target), baseNameOf(target))) {
        complain("cannot create a file next to " + quoted(target) + ": " + systemError());
        return kExitFailed;
    }
    if (!writeArchive(temp.fd(), list.inputs())) {
        return kExitFailed;
    }
    if (!temp.commit(target, 0666, true)) {
        complain("cannot write " + quoted(target) + ": " + systemError());
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace rar
