/*
 * Runs the archiver under test and other archive readers as child processes with a chosen working
 * folder, environment and standard input, collecting their standard error and output and exit
 * code. Tests build input with `randomBytes` and `textBytes` in a `TempFolder`, run the archiver
 * through `runRar`, with `withKey` adding a key and `withFaults` adding the fault library, and
 * check the results with `listFolder`, `readMembers` and `progressFigures`. `craftArchive` builds
 * stored ZIP archives with names and file types that the writer cannot make directly.
 * `expectEveryReaderAgrees` and its keyed twin run several independent readers at once over one
 * archive and require all of them to accept it.
 */
#include "RarHarness.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

namespace rartest {

namespace {

// Turns a failed condition into a `std::runtime_error`, so that a failing system call or
// unreadable file ends the test with `what` as its message.
void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

// Reads four bytes at `at` as a little-endian number, from the highest byte down: the bytes 50 4B
// 03 04 give 0x04034b50. `at` throws `std::out_of_range` when the four bytes run past the end.
std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// The two-byte little-endian counterpart: bytes 1E 00 give 30.
std::uint16_t little16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

// Gives the central-directory record of `name` the Unix file type `mode`: the ZIP writer only stores
// plain files, folders and links, so devices are made by editing the stored attributes.
void setStoredMode(std::string& zip, const std::string& name, std::uint32_t mode) {
    // The end record sits at the tail of the archive, so it is searched for from the back.
    const auto end = zip.rfind(std::string("PK\x05\x06", 4));
    require(end != std::string::npos, "no end record");
    // Offset 16 of the end record holds where the central directory starts, and offset 10 holds
    // how many records it has.
    std::size_t at = little32(zip, end + 16);
    const unsigned count = little16(zip, end + 10);
    for (unsigned i = 0; i < count; ++i) {
        require(little32(zip, at) == 0x02014b50, "bad central directory");
        // A central record has 46 fixed bytes, with the name, extra and comment lengths at 28, 30
        // and 32, and the name right after the fixed part.
        const unsigned nameLength = little16(zip, at + 28);
        const unsigned extraLength = little16(zip, at + 30);
        const unsigned commentLength = little16(zip, at + 32);
        // Compares exactly `nameLength` bytes, so a name that is only a prefix of another does not
        // match.
        if (zip.compare(at + 46, nameLength, name) == 0) {
            // Offset 5 is the high byte of the version made by, which says which system made the
            // record.
            zip[at + 5] = 3;  // made on Unix: the high half of the external attributes is the mode
            // The mode goes into the upper half of the external attributes at offset 38. For
            // example, S_IFCHR | 0644 is 0x21A4, which becomes 0x21A40000 and is stored as 00 00
            // A4 21.
            const std::uint32_t attributes = mode << 16;
            for (int b = 0; b < 4; ++b) {
                zip[at + 38 + b] = static_cast<char>((attributes >> (8 * b)) & 0xFF);
            }
            return;
        }
        // Steps over the variable parts to reach the next record.
        at += 46 + nameLength + extraLength + commentLength;
    }
    // Reached only when no record carries `name`.
    throw std::runtime_error("no member " + name);
}

// libarchive takes a name as a C string: a NUL in it is written as \x01 and put in afterwards.
std::string writableName(std::string name) {
    // The placeholder keeps the name the same length, so once `craftArchive` swaps the NUL back,
    // every offset in the archive still holds.
    std::replace(name.begin(), name.end(), '\0', '\x01');
    return name;
}

}  // namespace

// True when `RAR_UNDER_TEST` is set and not empty; that variable then names the program to run.
bool windowsArchiver() {
    const char* command = std::getenv("RAR_UNDER_TEST");
    return command != nullptr && *command != '\0';
}

// Chooses the program in this order: `RAR_UNDER_TEST`, then `rar` in `MA_PROGRAM_DIR` if that file
// exists, then the path built in at compile time.
fs::path rarProgram() {
    if (windowsArchiver()) {
        return std::getenv("RAR_UNDER_TEST");
    }
    if (const char* dir = std::getenv("MA_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
        const fs::path candidate = fs::path(dir) / "rar";
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return RAR_BUILT_PROGRAM;
}

namespace {

// Runs `program` (a path, or a name looked up on the PATH) with the arguments in `command` after it.
RunResult runChild(const fs::path& cwd, const std::string& program, const std::vector<std::string>& command,
                   const Environment& environment, bool keepOutput, const std::string& input = {}) {
    // `argv` points into the strings of `command`, which live until this function returns, past
    // the exec. `command[0]` becomes the child's own name.
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The child inherits each variable of this process except those named in `environment`; the
    // settings are then appended, so a setting replaces an inherited value instead of sitting next
    // to it.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text = *variable;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [&](const auto& setting) { return setting.first == name; });
        if (!replaced) {
            variables.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        variables.push_back(name + "=" + value);
    }
    // `variables` is not changed after this point, so the pointers into it stay valid up to the
    // exec.
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    // O_CLOEXEC closes every pipe end in the child at exec. The copies made by `dup2` onto
    // descriptors 0, 1 and 2 do not carry the flag, so only those survive.
    int errorPipe[2];
    int outputPipe[2];
    int inputPipe[2];
    require(::pipe2(errorPipe, O_CLOEXEC) == 0 && ::pipe2(outputPipe, O_CLOEXEC) == 0 &&
                ::pipe2(inputPipe, O_CLOEXEC) == 0,
            "pipe");
    const pid_t child = ::fork();
    require(child >= 0, "fork");
    // Any failure to change folder or redirect, like a failed exec, ends the child with 127, so
    // the caller sees that exit code.
    if (child == 0) {
        // When the output is not kept, standard output goes here and is dropped.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (::chdir(cwd.c_str()) != 0 || ::dup2(errorPipe[1], 2) < 0 ||
            ::dup2(keepOutput ? outputPipe[1] : devNull, 1) < 0 || ::dup2(inputPipe[0], 0) < 0) {
            ::_exit(127);
        }
        ::execvpe(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(errorPipe[1]);
    ::close(outputPipe[1]);
    ::close(inputPipe[0]);
    // The input is small (a key): the pipe takes it whole before the child reads a byte.
    if (!input.empty()) {
        require(::write(inputPipe[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()),
                "write to the child's input");
    }
    ::close(inputPipe[1]);
    // The write end of the input pipe is closed by now, so the child reads end-of-file after the
    // key.
    RunResult result;
    // Standard error and standard output are drained together. Reading one to its end first could
    // let the other pipe fill up and block the child forever.
    pollfd fds[2] = {{errorPipe[0], POLLIN, 0}, {outputPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.errors, &result.output};
    // `open` counts the pipes not yet at end-of-file. The loop ends only when the child and
    // anything it started have closed both.
    int open = 2;
    while (open > 0) {
        // A poll interrupted by a signal is simply retried.
        require(::poll(fds, 2, -1) >= 0 || errno == EINTR, "poll");
        for (int i = 0; i < 2; ++i) {
            // A negative descriptor marks a closed pipe; poll ignores it.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // End-of-file or a read error closes that pipe for good.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status and is reported as -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace

// Standard output is always kept here, because tests read the archiver's progress lines from it.
RunResult runRar(const fs::path& cwd, const std::vector<std::string>& arguments,
                 const Environment& environment, const std::string& input) {
    const std::string program = rarProgram().string();
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild(cwd, program, command, environment, true, input);
}

// Needs at least one argument. With a key, "-p" goes right after the first one and the key is fed
// on standard input with a newline: {"a", "arhiv", "x"} and key "k" become {"a", "-p", "arhiv",
// "x"} with input "k\n". An empty key leaves everything as it is.
Keyed withKey(std::vector<std::string> arguments, const std::string& key) {
    Keyed keyed{std::move(arguments), {}};
    if (!key.empty()) {
        keyed.arguments.insert(keyed.arguments.begin() + 1, "-p");
        keyed.input = key + "\n";
    }
    return keyed;
}

RunResult runRar(const fs::path& cwd, const Keyed& keyed, const Environment& environment) {
    return runRar(cwd, keyed.arguments, environment, keyed.input);
}

// `command[0]` is both the program, searched on the PATH, and its argv[0]. The child gets no
// input.
RunResult runProgram(const fs::path& cwd, const std::vector<std::string>& command,
                     const Environment& environment, bool keepOutput) {
    return runChild(cwd, command.at(0), command, environment, keepOutput);
}

// Because `runChild` replaces variables of the same name, any `LD_PRELOAD` or `ASAN_OPTIONS` in
// the test's own environment is replaced, not extended.
Environment withFaults(Environment settings) {
    settings.emplace_back("LD_PRELOAD", RAR_FAULTS_LIBRARY);
    // Under AddressSanitizer the library is loaded before the sanitizer's own.
    settings.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
    return settings;
}

// Each line must be exactly a percentage as `%3d%%` prints it, such as "  7%" or "100%", between 0
// and 100. A bad line is reported and skipped, while parsing goes on. The figures that are
// returned are the valid ones.
std::vector<int> progressFigures(const std::string& output) {
    std::vector<int> figures;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unfinished progress line: " << output.substr(start);
            break;
        }
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the Windows build ends its lines as Windows does
        }
        // An empty line leaves `figure` at -1 and `formatted` empty; it matches `formatted` but
        // still fails the range check.
        int figure = -1;
        char formatted[8] = "";
        if (std::sscanf(line.c_str(), "%d", &figure) == 1) {
            std::snprintf(formatted, sizeof formatted, "%3d%%", figure);
        }
        if (line != formatted || figure < 0 || figure > 100) {
            ADD_FAILURE() << "not a progress line: '" << line << "'";
            continue;
        }
        // The first figure must be 0, and each later one must be strictly greater. So 0, 50, 50
        // fails at the second 50, which is still kept.
        if (figures.empty() ? figure != 0 : figure <= figures.back()) {
            ADD_FAILURE() << "progress " << figure << " after " << (figures.empty() ? -1 : figures.back());
        }
        figures.push_back(figure);
    }
    return figures;
}

// Compares the files in 1 MiB blocks. A different block length or a different byte means the files
// differ.
bool sameContents(const fs::path& first, const fs::path& second) {
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    require(a.good() && b.good(), "cannot read " + first.string() + " or " + second.string());
    std::vector<char> bufferA(1 << 20);
    std::vector<char> bufferB(1 << 20);
    for (;;) {
        a.read(bufferA.data(), static_cast<std::streamsize>(bufferA.size()));
        b.read(bufferB.data(), static_cast<std::streamsize>(bufferB.size()));
        if (a.gcount() != b.gcount() ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<std::size_t>(a.gcount())) != 0) {
            return false;
        }
        // Both reads came back empty, since the counts were equal. The files match only if both
        // streams really reached their end.
        if (a.gcount() == 0) {
            return a.eof() && b.eof();
        }
    }
}

// Lists each member as its name and compression method using Python's zipfile. With `testData`, it
// also reads every member to its end, which makes zipfile check the checksum and fail on a
// mismatch. The exit code is checked, but the output is parsed either way.
std::vector<std::pair<std::string, int>> pythonListing(const fs::path& archivePath, bool testData) {
    static const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist(): print(i.compress_type, i.filename)\n"
        "if sys.argv[2] == '1':\n"
        "    for i in z.infolist():\n"
        "        with z.open(i) as member:\n"
        "            while member.read(1 << 20): pass\n";
    const RunResult run = runProgram(archivePath.parent_path(),
                                     {"python3", "-c", script, archivePath.string(), testData ? "1" : "0"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    std::vector<std::pair<std::string, int>> members;
    std::size_t start = 0;
    while (start < run.output.size()) {
        const auto end = run.output.find('\n', start);
        const std::string line = run.output.substr(start, end - start);
        const auto blank = line.find(' ');
        // Splits at the first space, so a name with spaces stays whole. A line without a leading
        // number makes `std::stoi` throw.
        members.emplace_back(line.substr(blank + 1), std::stoi(line.substr(0, blank)));
        start = end == std::string::npos ? run.output.size() : end + 1;
    }
    return members;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "rar-test-XXXXXX").string();
    // mkdtemp fills in the X's in place and creates the folder, so two tests never share a folder.
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

// Errors are collected rather than thrown, so the destructor never throws while a failing test
// unwinds.
TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Replaces any earlier contents, and throws if the write fails.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    require(out.good(), "cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    require(in.good(), "cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same seed always gives the same bytes. Each byte is the low eight bits of one generator
// output, so the data hardly compress.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Joins words with a space, or in about one case of eight with "|number" and a newline. It then
// cuts the text to exactly `size`, giving compressible, repeatable text for each seed.
std::string textBytes(std::size_t size, unsigned seed) {
    static const char* const words[] = {"Novak",     "Horvat", "Krajnc",   "pregled",  "recept",
                                        "napotnica", "izvid",  "terapija", "kontrola", "Ljubljana",
                                        "Maribor",   "Celje",  "tlak",     "mg"};
    std::mt19937 generator(seed);
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        text += words[generator() % std::size(words)];
        text += (generator() % 8 == 0) ? "|" + std::to_string(generator() % 100000) + "\n" : " ";
    }
    text.resize(size);
    return text;
}

// Names only, sorted, one level deep, folders included, so results compare with a plain sorted
// vector.
std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> readMembers(const fs::path& archivePath) {
    // Member names are UTF-8; the reader hands them over in the encoding of the current locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    // Reads only ZIP archives through libarchive and maps each name to its data. A name that
    // appears twice gets the data of both members appended in one entry.
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    require(archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) == ARCHIVE_OK,
            "cannot open " + archivePath.string());
    std::map<std::string, std::string> members;
    archive_entry* entry = nullptr;
    int status = 0;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        std::string& data = members[archive_entry_pathname(entry)];
        char buffer[65536];
        la_ssize_t got = 0;
        while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) {
            data.append(buffer, static_cast<std::size_t>(got));
        }
        // A negative count from the data read means a damaged member and throws; 0 means its end.
        require(got == 0, "cannot read a member of " + archivePath.string());
    }
    const char* error = archive_error_string(reader.get());
    // The header loop must stop at the archive's end, not on an error.
    require(status == ARCHIVE_EOF, "cannot read " + archivePath.string() + ": " + (error ? error : ""));
    return members;
}

// Builds the archive in a 1 MiB memory buffer with stored, uncompressed members, encrypted with
// AES-256 when `key` is not empty. It then puts NULs back into the names and turns char-device
// members into devices before writing the file.
void craftArchive(const fs::path& archivePath, const std::vector<CraftedMember>& members,
                  const std::string& key) {
    std::string zip;
    {
        std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
        archive_write_set_format_zip(writer.get());
        archive_write_set_options(writer.get(), "zip:compression=store");
        if (!key.empty()) {
            require(archive_write_set_options(writer.get(), "zip:encryption=aes256") == ARCHIVE_OK &&
                        archive_write_set_passphrase(writer.get(), key.c_str()) == ARCHIVE_OK,
                    "cannot encrypt a crafted archive");
        }
        std::vector<char> memory(1 << 20);
        std::size_t used = 0;
        require(archive_write_open_memory(writer.get(), memory.data(), memory.size(), &used) == ARCHIVE_OK,
                "cannot start an archive");
        for (const CraftedMember& member : members) {
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                           archive_entry_free);
            archive_entry_set_pathname(entry.get(), writableName(member.name).c_str());
            archive_entry_set_perm(entry.get(), 0644);
            // The default case covers plain files and char devices; a device is first written as a
            // plain file and changed afterwards.
            switch (member.kind) {
                case CraftedMember::Kind::Folder:
                    archive_entry_set_filetype(entry.get(), AE_IFDIR);
                    break;
                case CraftedMember::Kind::Symlink:
                    archive_entry_set_filetype(entry.get(), AE_IFLNK);
                    // A link's target is taken from `data`, and no data follow its header.
                    archive_entry_set_symlink(entry.get(), member.data.c_str());
                    break;
                default:
                    archive_entry_set_filetype(entry.get(), AE_IFREG);
                    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.data.size()));
            }
            require(archive_write_header(writer.get(), entry.get()) == ARCHIVE_OK,
                    "cannot add " + member.name);
            if (member.kind != CraftedMember::Kind::Symlink && !member.data.empty()) {
                archive_write_data(writer.get(), member.data.data(), member.data.size());
            }
        }
        require(archive_write_close(writer.get()) == ARCHIVE_OK, "cannot finish an archive");
        // `used` holds how many bytes the writer put into the buffer.
        zip.assign(memory.data(), used);
    }
    for (const CraftedMember& member : members) {
        // The NUL goes into the name's bytes in the local and the central header.
        const std::string written = writableName(member.name);
        // Replaces every occurrence of the placeholder name with the real name, which has the same
        // length. The loop runs only for names that held a NUL.
        for (auto at = zip.find(written); written != member.name && at != std::string::npos;
             at = zip.find(written, at + written.size())) {
            zip.replace(at, written.size(), member.name);
        }
    }
    for (const CraftedMember& member : members) {
        // Runs after the names are restored, since `setStoredMode` looks for the real name.
        if (member.kind == CraftedMember::Kind::CharDevice) {
            setStoredMode(zip, member.name, S_IFCHR | 0644);
        }
    }
    writeFile(archivePath, zip);
}

}  // namespace rartest

namespace rartest {

namespace {

// The run of `rar e` into `out`, with the members whose extracted bytes differ from their originals.
std::pair<RunResult, std::vector<std::string>> extractAndCompare(const fs::path& out, const RunResult& run,
                                                                 const std::vector<ExpectedMember>& members) {
    // Contents are compared only after a successful extraction, and the run has finished by the
    // time this is called. A failed run leaves `different` empty, and the caller's exit-code check
    // reports it.
    std::vector<std::string> different;
    if (run.exitCode == 0) {
        for (const ExpectedMember& member : members) {
            if (!sameContents(out / member.name, member.original)) {
                different.push_back(member.name);
            }
        }
    }
    return {run, different};
}

}  // namespace

// Checks one plain archive with `unzip -t`, a `bsdtar` listing, Python's listing with a full data
// read, `rar t` and `rar e`. The `bsdtar` listing must match the member names, in order, one per
// line. `rar t` must print no errors, and its progress must end at 100. `rar e` must print nothing
// and leave exactly the members in `out`, each equal byte for byte to its original.
void expectEveryReaderAgrees(const fs::path& archivePath, const std::vector<ExpectedMember>& members,
                             const fs::path& out) {
    const fs::path folder = archivePath.parent_path();
    const std::string name = archivePath.string();
    std::string names;
    std::vector<std::pair<std::string, int>> expectedListing;
    std::vector<std::string> expectedFiles;
    for (const ExpectedMember& member : members) {
        names += member.name + "\n";
        expectedListing.emplace_back(member.name, member.method);
        expectedFiles.push_back(member.name);
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    fs::create_directories(out);

    // The readers run side by side: each reads the whole archive.
    auto unzip = std::async(std::launch::async, [&] {
        // The lambdas capture locals by reference. That holds even when an ASSERT returns early,
        // because a future from `std::async` waits for its task when destroyed.
        return runProgram(folder, {"unzip", "-t", "-qq", name});
    });
    auto bsdtar = std::async(std::launch::async, [&] { return runProgram(folder, {"bsdtar", "-tf", name}); });
    auto python = std::async(std::launch::async, [&] { return pythonListing(archivePath, true); });
    auto test = std::async(std::launch::async, [&] { return runRar(folder, {"t", "-y", name}); });
    auto extracted = std::async(std::launch::async, [&] {
        return extractAndCompare(out, runRar(out, {"e", "-y", name}), members);
    });

    const RunResult unzipRun = unzip.get();
    EXPECT_EQ(unzipRun.exitCode, 0) << unzipRun.output << unzipRun.errors;
    const RunResult bsdtarRun = bsdtar.get();
    EXPECT_EQ(bsdtarRun.exitCode, 0) << bsdtarRun.errors;
    EXPECT_EQ(bsdtarRun.output, names);
    EXPECT_EQ(python.get(), expectedListing);
    const RunResult testRun = test.get();
    EXPECT_EQ(testRun.exitCode, 0) << testRun.errors;
    EXPECT_EQ(testRun.errors, "");
    const std::vector<int> figures = progressFigures(testRun.output);
    EXPECT_TRUE(!figures.empty() && figures.back() == 100) << testRun.output;
    const auto [extractRun, different] = extracted.get();
    ASSERT_EQ(extractRun.exitCode, 0) << extractRun.errors;
    EXPECT_EQ(extractRun.output, "");
    EXPECT_EQ(different, std::vector<std::string>{}) << "extracted with other bytes";
    EXPECT_EQ(listFolder(out), expectedFiles);
}

}  // namespace rartest

namespace rartest {

void expectEveryReaderAgreesWithKey(const fs::path& archivePath, const std::vector<ExpectedMember>& members,
                                    const fs::path& out, const std::string& key) {
    const fs::path folder = archivePath.parent_path();
    const std::string name = archivePath.string();
    std::string names;
    std::vector<std::pair<std::string, int>> expectedListing;
    std::vector<std::string> expectedFiles;
    for (const ExpectedMember& member : members) {
        names += member.name + "\n";
        const std::uintmax_t size = fs::file_size(member.original);
        // Method 99 is what ZIP records for an AES-encrypted member. An empty member is expected
        // as stored, method 0.
        expectedListing.emplace_back(member.name, size > 0 ? 99 : 0);
        expectedFiles.push_back(member.name);
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    fs::create_directories(out);

    auto sevenZip = std::async(std::launch::async, [&] {
        return runProgram(folder, {"7zz", "t", "-p" + key, name});
    });
    auto bsdtarList = std::async(std::launch::async, [&] {
        return runProgram(folder, {"bsdtar", "-tf", name, "--passphrase", key});
    });
    // `bsdtar` extracts into a sibling folder named after `out`, so that its files do not mix with
    // those of `rar e`.
    const fs::path bsdtarOut = out.string() + "-bsdtar";
    fs::create_directories(bsdtarOut);
    auto bsdtarRead = std::async(std::launch::async, [&] {
        RunResult run = runProgram(bsdtarOut, {"bsdtar", "-xf", name, "--passphrase", key});
        std::vector<std::string> different;
        for (const ExpectedMember& member : members) {
            if (run.exitCode == 0 && !sameContents(bsdtarOut / member.name, member.original)) {
                different.push_back(member.name);
            }
        }
        return std::make_pair(run, different);
    });
    // Python gets no key here, so only the listing is read and no member data.
    auto python = std::async(std::launch::async, [&] { return pythonListing(archivePath, false); });
    auto test = std::async(std::launch::async, [&] {
        return runRar(folder, withKey({"t", "-y", name}, key));
    });
    auto extracted = std::async(std::launch::async, [&] {
        return extractAndCompare(out, runRar(out, withKey({"e", "-y", name}, key)), members);
    });

    const RunResult sevenZipRun = sevenZip.get();
    EXPECT_EQ(sevenZipRun.exitCode, 0) << sevenZipRun.output << sevenZipRun.errors;
    EXPECT_NE(sevenZipRun.output.find("Everything is Ok"), std::string::npos) << sevenZipRun.output;
    const RunResult listed = bsdtarList.get();
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    EXPECT_EQ(listed.output, names);
    const auto [read, differentForBsdtar] = bsdtarRead.get();
    EXPECT_EQ(read.exitCode, 0) << read.errors;
    EXPECT_EQ(differentForBsdtar, std::vector<std::string>{}) << "bsdtar extracted other bytes";
    // Deleted as soon as its contents have been compared.
    fs::remove_all(bsdtarOut);
    EXPECT_EQ(python.get(), expectedListing);
    const RunResult testRun = test.get();
    EXPECT_EQ(testRun.exitCode, 0) << testRun.errors;
    EXPECT_EQ(testRun.errors, "");
    const std::vector<int> figures = progressFigures(testRun.output);
    EXPECT_TRUE(!figures.empty() && figures.back() == 100) << testRun.output;
    const auto [extractRun, different] = extracted.get();
    ASSERT_EQ(extractRun.exitCode, 0) << extractRun.errors;
    EXPECT_EQ(extractRun.output, "");
    EXPECT_EQ(different, std::vector<std::string>{}) << "extracted with other bytes";
    EXPECT_EQ(listFolder(out), expectedFiles);
    // Without the key nothing opens (an archive of empty members has nothing to hide).
    const bool anyData = std::any_of(expectedListing.begin(), expectedListing.end(),
                                     [](const auto& member) { return member.second == 99; });
    // Without the key, `rar t` must exit with 11 if any member has data, and with 0 for an archive
    // of empty members only.
    EXPECT_EQ(runRar(folder, {"t", "-y", name}).exitCode, anyData ? 11 : 0);
}

}  // namespace rartest
