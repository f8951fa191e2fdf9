// rar: the small archiver installed beside Medikant Arhiv where the Windows archiver is not available.
// It understands the command forms the utility uses:
//   rar a <name> <file or pattern>...   pack the files into <name>.rar (a ZIP file) in the current folder
//   rar t -y <archive>                  test every member of the archive, writing nothing
//   rar e -y <archive> [member...]      extract the members (every one when none is named) into the
//                                       current folder, overwriting
// Arguments are taken as bytes; empty ones (left by doubled blanks in a joined command line) are ignored.
// The key of encrypted archives comes only through the environment variable MEDIKANT_KLJUC; the number of
// compression threads can be held down with RAR_THREADS.

#include <clocale>
#include <csignal>
#include <cstdio>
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
    "usage: rar a <name> <file or pattern>...   pack the files into <name>.rar in the current folder\n"
    "       rar t [-y] <archive>                test every member of the archive\n"
    "       rar e [-y] <archive> [member...]    extract the members (all when none is named) into the\n"
    "                                           current folder, overwriting\n";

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

// The arguments of `t` and `e` after the command, without the switch -y. Empty when another switch
// is given or no archive is named.
std::vector<std::string> namesAfterSwitches(const std::vector<std::string>& arguments) {
    std::vector<std::string> names;
    for (auto it = arguments.begin() + 1; it != arguments.end(); ++it) {
        if (*it == "-y" || *it == "-Y") {
            continue;
        }
        if (it->front() == '-') {
            return {};
        }
        names.push_back(*it);
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything else: the key leaves the environment.
    std::string key = rar::takeKeyFromEnvironment();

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
    int result = rar::kExitUsage;
    if (arguments.size() >= 3 && isCommand(arguments[0], 'a')) {
        result = rar::pack(arguments[1], {arguments.begin() + 2, arguments.end()}, key);
    } else if (arguments.size() >= 2 && isCommand(arguments[0], 't')) {
        const std::vector<std::string> names = namesAfterSwitches(arguments);
        result = names.size() == 1 ? rar::testArchive(existingArchive(names.front()), key) : usage();
    } else if (arguments.size() >= 2 && isCommand(arguments[0], 'e')) {
        const std::vector<std::string> names = namesAfterSwitches(arguments);
        result = names.empty()
                     ? usage()
                     : rar::extract(existingArchive(names.front()), {names.begin() + 1, names.end()}, key);
    } else {
        result = usage();
    }
    rar::wipe(key);
    return result;
}
