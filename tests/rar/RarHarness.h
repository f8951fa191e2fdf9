// Helpers for the tests of the stand-in archiver: run it as a child process, make and inspect folders,
// and build archives by hand.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rartest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;   // -1 when the child did not exit normally
    std::string errors;  // what it wrote to standard error
};

// The program under test: $MA_PROGRAM_DIR/rar, or the one this build produced.
fs::path rarProgram();

// Runs rar with `arguments` (passed as they are, bytes included) in the folder `cwd`.
RunResult runRar(const fs::path& cwd, const std::vector<std::string>& arguments);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);

// Deterministic bytes that do not compress.
std::string randomBytes(std::size_t size, unsigned seed);

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> listFolder(const fs::path& folder);

// Every member of an archive with its contents, read with libarchive (any ZIP reader would do).
std::map<std::string, std::string> readMembers(const fs::path& archive);

// A member of a hand-built archive.
struct CraftedMember {
    enum class Kind { File, Folder, Symlink, CharDevice };
    std::string name;
    Kind kind = Kind::File;
    std::string data;  // the contents, or the target of a link
};

// Writes a ZIP holding exactly `members`, names as given (absolute and ".." names too).
void craftArchive(const fs::path& archive, const std::vector<CraftedMember>& members);

}  // namespace rartest
