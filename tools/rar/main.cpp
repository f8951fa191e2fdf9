// rar: the small archiver installed beside Medikant Arhiv where the Windows archiver is not available.
// It understands the two command forms the utility uses:
//   rar a <name> <file or pattern>...   pack the files into <name>.rar (a ZIP file) in the current folder
//   rar e -y <archive>                  extract every file into the current folder, overwriting
// Arguments are taken as bytes; empty ones (left by doubled blanks in a joined command line) are ignored.

#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "extract.h"
#include "files.h"
#include "pack.h"

namespace {

constexpr std::string_view kUsage =
    "usage: rar a <name> <file or pattern>...   pack the files into <name>.rar in the current folder\n"
    "       rar e [-y] <archive>                extract every file into the current folder, overwriting\n";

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

}  // namespace

int main(int argc, char** argv) {
    // Names are UTF-8 both on disk and in the archive.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "");
    }
    rar::installCleanupHandlers();

    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        if (!isBlank(argv[i])) {
            arguments.emplace_back(argv[i]);
        }
    }
    if (arguments.size() >= 3 && isCommand(arguments[0], 'a')) {
        return rar::pack(arguments[1], {arguments.begin() + 2, arguments.end()});
    }
    if (arguments.size() >= 2 && isCommand(arguments[0], 'e')) {
        std::vector<std::string> rest;
        for (auto it = arguments.begin() + 1; it != arguments.end(); ++it) {
            if (*it != "-y" && *it != "-Y") {
                rest.push_back(*it);
            }
        }
        if (rest.size() == 1 && rest.front().front() != '-') {
            return rar::extract(existingArchive(rest.front()));
        }
    }
    return usage();
}
