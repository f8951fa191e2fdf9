/*
 * Gathers the files to pack from command-line arguments, each file kept once. add stats an
 * argument, retrying without trailing blanks, and passes a regular file to addFile; a missing name
 * whose last component holds wildcards goes to addPattern, which lists the folder and hands each
 * regular match to addFile in sorted order. The seen_ and memberNames_ sets persist across calls,
 * so duplicates are caught between arguments as well as within one pattern.
 */
#include "inputs.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "files.h"
#include "names.h"

namespace rar {

bool InputList::add(const std::string& argument) {
    struct stat info {};
    std::string path = argument;
    bool exists = ::stat(path.c_str(), &info) == 0;
    // Saved at once, because the trimmed retry below may change errno before the message is built.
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
    // The untrimmed argument goes on; addPattern trims blanks from the pattern itself.
    if (hasWildcards(baseNameOf(argument))) {
        return addPattern(argument);
    }
    // Put back so the message describes the first stat's failure, not the retry's.
    errno = error;
    nothingFound_ = error == ENOENT;
    complain("cannot read " + quoted(argument) + ": " + systemError());
    return false;
}

bool InputList::addFile(const std::string& path, const struct stat& info) {
    const FileId id{info.st_dev, info.st_ino};
    // The archive itself, or a file already listed (say a.txt and ./a.txt, one inode), is skipped
    // without error.
    if (id == archive_ || !seen_.insert(id).second) {
        return true;
    }
    std::string name = baseNameOf(path);
    if (!isUtf8(name)) {
        complain("the name of " + quoted(path) + " is not UTF-8 text");
        return false;
    }
    // Members are stored under their base name alone, so dir1/x and dir2/x would collide and are
    // refused.
    if (!memberNames_.insert(name).second) {
        complain("two different files would both be stored as " + quoted(name));
        return false;
    }
    inputs_.push_back({path, std::move(name), info});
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
    // readdir returns null both at the end and on failure; only errno, cleared here, tells them
    // apart.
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
        // Set before addFile, so a match that was already listed still counts as found.
        matched = true;
        if (!addFile(path, info)) {
            return false;
        }
    }
    if (!matched) {
        nothingFound_ = true;
        complain("no files match " + quoted(argument));
        return false;
    }
    return true;
}

std::uint64_t InputList::totalBytes() const {
    std::uint64_t total = 0;
    for (const Input& input : inputs_) {
        total += static_cast<std::uint64_t>(input.info.st_size);
    }
    return total;
}

}  // namespace rar
