// Helpers for the tests of the stand-in archiver: run it as a child process, make and inspect folders,
// and build archives by hand.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rartest {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;   // -1 when the child did not exit normally
    std::string errors;  // what it wrote to standard error
    std::string output;  // what it wrote to standard output
};

// Variables set for a child on top of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

// The program under test: $RAR_UNDER_TEST (a command that starts the Windows build under Wine,
// tests/windows/rar-under-wine), else $MA_PROGRAM_DIR/rar, else the one this build produced.
fs::path rarProgram();
// Whether the program under test is the Windows build: names it cannot hold (a double quote) are not given.
bool windowsArchiver();

// Runs rar with `arguments` (passed as they are, bytes included) in the folder `cwd`; `input` is written to
// its standard input, which is then closed.
RunResult runRar(const fs::path& cwd, const std::vector<std::string>& arguments,
                 const Environment& environment = {}, const std::string& input = {});

// A key given as the utility gives it: the switch -p after the command, the key and a line end on the
// archiver's standard input. An empty key adds nothing.
struct Keyed {
    std::vector<std::string> arguments;
    std::string input;
};
Keyed withKey(std::vector<std::string> arguments, const std::string& key);
RunResult runRar(const fs::path& cwd, const Keyed& keyed, const Environment& environment = {});

// Runs any program found on the PATH; with `keepOutput` false its standard output is thrown away.
RunResult runProgram(const fs::path& cwd, const std::vector<std::string>& command,
                     const Environment& environment = {}, bool keepOutput = true);

// The environment that loads the fault-injection library into rar, with its settings added:
//   RAR_FAULT_FREE_BYTES=n    the file system reports n bytes free
//   RAR_FAULT_DISK_BYTES=n    writes to files fail with ENOSPC once n bytes have been written
//   RAR_FAULT_WORKER_DEFLATE=n  the n-th deflate() call on a thread other than the main one fails
//   RAR_FAULT_CIPHER_COPIES=1  libcrypto's EVP_EncryptUpdate hands its input back unchanged
//   RAR_FAULT_ENVIRONMENT_REPORT=path  at the first write to a file, the process's environment block,
//                                      its command line and whether it is dumpable are copied to `path`
Environment withFaults(Environment settings);

// The percentages rar printed on standard output, checked line by line against the form "%3d%%":
// strictly rising and starting at 0. A line of any other form fails the test.
std::vector<int> progressFigures(const std::string& output);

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

// Whether two files hold the same bytes, read piece by piece (for files too big to hold in memory).
bool sameContents(const fs::path& first, const fs::path& second);

// Deterministic bytes that do not compress.
std::string randomBytes(std::size_t size, unsigned seed);
// Deterministic text of words and numbers, which deflate shrinks to about a third.
std::string textBytes(std::size_t size, unsigned seed);

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> listFolder(const fs::path& folder);

// Every member of an archive with its contents, read with libarchive (any ZIP reader would do).
std::map<std::string, std::string> readMembers(const fs::path& archive);

// How Python's zipfile sees an archive: each member's name and compression method (0 stored,
// 8 deflated, 99 WinZip AES), in the archive's order. With `testData` it also reads every member and
// fails the test on a bad CRC (it cannot read encrypted members).
std::vector<std::pair<std::string, int>> pythonListing(const fs::path& archive, bool testData);

// Checks an archive rar wrote with every reader at hand: `unzip -t`, `bsdtar -t`, Python's zipfile
// (names, compression methods 0 or 8 as given, every CRC), rar's own `t` (ending at 100 %), and
// `rar e` into the new folder `out`, whose files must match the originals byte for byte.
struct ExpectedMember {
    std::string name;
    fs::path original;
    int method;
};
void expectEveryReaderAgrees(const fs::path& archive, const std::vector<ExpectedMember>& members,
                             const fs::path& out);

// Checks an encrypted archive rar wrote with every reader at hand that takes the key: 7-Zip (`7zz t`),
// bsdtar (the names listed, and every member extracted into a folder beside `out`), rar's own `t` (ending
// at 100 %) and `rar e` into the new folder `out`, whose files must match the originals byte for byte;
// Python's zipfile lists the methods (99 for every member that holds data, 0 for an empty one). Without the
// key, `rar t` ends with status 11.
void expectEveryReaderAgreesWithKey(const fs::path& archive, const std::vector<ExpectedMember>& members,
                                    const fs::path& out, const std::string& key);

// A member of a hand-built archive.
struct CraftedMember {
    enum class Kind { File, Folder, Symlink, CharDevice };
    std::string name;
    Kind kind = Kind::File;
    std::string data;  // the contents, or the target of a link
};

// Writes a ZIP holding exactly `members`, names as given (absolute and ".." names too, and a NUL among a
// name's bytes, put into both of the member's headers); with a key, every member is encrypted with WinZip
// AES-256 (by libarchive, a writer other than rar's).
void craftArchive(const fs::path& archive, const std::vector<CraftedMember>& members,
                  const std::string& key = {});

}  // namespace rartest
