// The files named on the command line of `a`, expanded and checked before anything is written.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rar {

struct FileId {
    dev_t device;
    ino_t inode;
    auto operator<=>(const FileId&) const = default;
};

struct Input {
    std::string path;
    std::string memberName;
    struct stat info;  // as listed: the file opened later must still be this one
};

// Collects the files to pack, in command-line order, each file once.
class InputList {
  public:
    explicit InputList(std::optional<FileId> archive) : archive_(archive) {}

    // Adds one command-line argument: a file, or a folder and a pattern for its last component.
    bool add(const std::string& argument);
    // Whether the last failed add found no file: a name that does not exist, a pattern that matches nothing.
    bool nothingFound() const { return nothingFound_; }
    const std::vector<Input>& inputs() const { return inputs_; }
    // The bytes of all files together, as listed.
    std::uint64_t totalBytes() const;

  private:
    bool addFile(const std::string& path, const struct stat& info);
    bool addPattern(const std::string& argument);

    std::optional<FileId> archive_;
    std::vector<Input> inputs_;
    std::set<FileId> seen_;
    std::set<std::string> memberNames_;
    bool nothingFound_ = false;
};

}  // namespace rar
