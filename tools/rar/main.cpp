// rar: the small archiver installed beside Medikant Arhiv where the Windows archiver is not available.
// It understands the command forms the utility uses:
//   rar a [-p] <name> <file or pattern>...  pack the files into <name>.rar (a ZIP file) in the current folder
//   rar t [-y] [-p] <archive>               test every member of the archive, writing nothing
//   rar e [-y] [-p] <archive> [member...]   extract the members (every one when none is named) into the
//                                           current folder, overwriting
// Arguments are taken as bytes; empty ones (left by doubled blanks in a joined command line) are ignored.
// With -p the key of encrypted archives is read from standard input, the only way it comes in; the number
// of compression threads can be held down with RAR_THREADS. The exit statuses are those of files.h.

#include <clocale>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "archive_test.h"
#include "extract.h"
#include "files.h"
#include "key.h"
#include "pack.h"

namespace {

constexpr std::string_view kUsage =
    "usage: rar a [-p] <name> <file or pattern>...  pack the files into <name>.rar in the current folder\n"
    "       rar t [-y] [-p] <archive>               test every member of the archive\n"
    "       rar e [-y] [-p] <archive> [member...]   extract the members (all when none is named) into the\n"
    "                                               current folder, overwriting\n"
    "       -p: the key of encrypted archives is read from standard input\n";

int usage() {
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return rar::kExitUsage;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(' ') == std::string_view::npos;
}

bool isCommand(std::string_view argument, char letter) {
    return argument.size() == 1 && (argument[0] == letter || argument[0] == letter - 'a' + 'A');
}

// The archive to read: as given, or without trailing blanks when only that form exists.
std::string existingArchive(const std::string& given) {
    struct stat info {};
    if (::stat(given.c_str(), &info) == 0) {
        return given;
    }
    const std::string trimmed = given.substr(0, given.find_last_not_of(' ') + 1);
    return ::stat(trimmed.c_str(), &info) == 0 ? trimmed : given;
}

// A command line taken apart: the command letter, its switches and the names after them.
struct CommandLine {
    char command = 0;
    bool keyOnInput = false;  // -p
    bool valid = false;
    std::vector<std::string> names;
};

// `a` takes -p before the archive's name; `t` and `e` take -y and -p anywhere after the command. Any other
// switch makes the line invalid.
CommandLine parse(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (arguments.empty()) {
        return line;
    }
    for (char letter : {'a', 't', 'e'}) {
        if (isCommand(arguments[0], letter)) {
            line.command = letter;
        }
    }
    if (line.command == 0) {
        return line;
    }
    for (auto it = arguments.begin() + 1; it != arguments.end(); ++it) {
        const bool switchPlace = line.command != 'a' || line.names.empty();
        if (switchPlace && (*it == "-p" || *it == "-P")) {
            line.keyOnInput = true;
        } else if (switchPlace && line.command != 'a' && (*it == "-y" || *it == "-Y")) {
            continue;
        } else if (switchPlace && it->front() == '-') {
            return line;
        } else {
            line.names.push_back(*it);
        }
    }
    line.valid = line.command == 'a' ? line.names.size() >= 2 : line.names.size() >= 1;
    if (line.command == 't' && line.names.size() != 1) {
        line.valid = false;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any key is held.
    rar::protectProcessMemory();

    // Names are UTF-8 both on disk and in the archive.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "");
    }
    rar::installCleanupHandlers();
    // A reader of the progress that went away must not stop the work halfway.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (!isBlank(argv[i])) {
            arguments.emplace_back(argv[i]);
        }
    }
    // The utility asks which archiver stands beside it: only this one encrypts as the utility reads.
    if (arguments.size() == 1 && arguments.front() == "--medikant-arhiv") {
        std::puts("Medikant Arhiv rar: WinZip AES-256");
        return std::fflush(stdout) == 0 ? rar::kExitOk : rar::kExitFatal;
    }
    const CommandLine line = parse(arguments);
    if (!line.valid) {
        return usage();
    }
    std::string key;
    if (line.keyOnInput) {
        std::optional<std::string> given = rar::readKeyFromInput();
        if (!given || given->empty()) {
            // Asked for encryption and given no key: never a plain archive in its place.
            rar::complain(given ? "-p was given and no key came on standard input"
                                : "cannot read the key from standard input");
            return given ? rar::kExitUsage : rar::kExitFatal;
        }
        key = std::move(*given);
    }
    const std::vector<std::string>& names = line.names;
    int result = rar::kExitUsage;
    if (line.command == 'a') {
        result = rar::pack(names.front(), {names.begin() + 1, names.end()}, key);
    } else if (line.command == 't') {
        result = rar::testArchive(existingArchive(names.front()), key);
    } else {
        result = rar::extract(existingArchive(names.front()), {names.begin() + 1, names.end()}, key);
    }
    rar::wipe(key);
    return result;
}
