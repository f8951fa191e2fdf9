#include "RarHarness.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

namespace rartest {

namespace {

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

std::uint16_t little16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

// Gives the central-directory record of `name` the Unix file type `mode`: the ZIP writer only stores
// plain files, folders and links, so devices are made by editing the stored attributes.
void setStoredMode(std::string& zip, const std::string& name, std::uint32_t mode) {
    const auto end = zip.rfind(std::string("PK\x05\x06", 4));
    require(end != std::string::npos, "no end record");
    std::size_t at = little32(zip, end + 16);
    const unsigned count = little16(zip, end + 10);
    for (unsigned i = 0; i < count; ++i) {
        require(little32(zip, at) == 0x02014b50, "bad central directory");
        const unsigned nameLength = little16(zip, at + 28);
        const unsigned extraLength = little16(zip, at + 30);
        const unsigned commentLength = little16(zip, at + 32);
        if (zip.compare(at + 46, nameLength, name) == 0) {
            zip[at + 5] = 3;  // made on Unix: the high half of the external attributes is the mode
            const std::uint32_t attributes = mode << 16;
            for (int b = 0; b < 4; ++b) {
                zip[at + 38 + b] = static_cast<char>((attributes >> (8 * b)) & 0xFF);
            }
            return;
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    throw std::runtime_error("no member " + name);
}

}  // namespace

fs::path rarProgram() {
    if (const char* dir = std::getenv("MA_PROGRAM_DIR"); dir != nullptr && *dir != '\0') {
        const fs::path candidate = fs::path(dir) / "rar";
        if (fs::exists(candidate)) {
            return candidate;
        }
    }
    return RAR_BUILT_PROGRAM;
}

RunResult runRar(const fs::path& cwd, const std::vector<std::string>& arguments) {
    const std::string program = rarProgram().string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int pipeFds[2];
    require(::pipe2(pipeFds, O_CLOEXEC) == 0, "pipe");
    const pid_t child = ::fork();
    require(child >= 0, "fork");
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (::chdir(cwd.c_str()) != 0 || ::dup2(pipeFds[1], 2) < 0 || ::dup2(devNull, 1) < 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    RunResult result;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.errors.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "rar-test-XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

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

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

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
        require(got == 0, "cannot read a member of " + archivePath.string());
    }
    const char* error = archive_error_string(reader.get());
    require(status == ARCHIVE_EOF, "cannot read " + archivePath.string() + ": " + (error ? error : ""));
    return members;
}

void craftArchive(const fs::path& archivePath, const std::vector<CraftedMember>& members) {
    std::string zip;
    {
        std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
        archive_write_set_format_zip(writer.get());
        archive_write_set_options(writer.get(), "zip:compression=store");
        std::vector<char> memory(1 << 20);
        std::size_t used = 0;
        require(archive_write_open_memory(writer.get(), memory.data(), memory.size(), &used) == ARCHIVE_OK,
                "cannot start an archive");
        for (const CraftedMember& member : members) {
            std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                           archive_entry_free);
            archive_entry_set_pathname(entry.get(), member.name.c_str());
            archive_entry_set_perm(entry.get(), 0644);
            switch (member.kind) {
                case CraftedMember::Kind::Folder:
                    archive_entry_set_filetype(entry.get(), AE_IFDIR);
                    break;
                case CraftedMember::Kind::Symlink:
                    archive_entry_set_filetype(entry.get(), AE_IFLNK);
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
        zip.assign(memory.data(), used);
    }
    for (const CraftedMember& member : members) {
        if (member.kind == CraftedMember::Kind::CharDevice) {
            setStoredMode(zip, member.name, S_IFCHR | 0644);
        }
    }
    writeFile(archivePath, zip);
}

}  // namespace rartest
