// The POSIX calls of posix_win.h, made of Win32 calls.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bcrypt.h>
#include <share.h>

#include <cstdarg>

#include "posix_win.h"

#include <archive_entry.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#undef main

namespace {

// Maps a Win32 error code to the nearest errno value, EIO for any code not listed, and returns -1
// so a caller can `return fail(...)` in place of a failed POSIX call.
int fail(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_NOT_READY:
        case ERROR_DEV_NOT_EXIST:
            errno = ENODEV;
            break;
        default:
            errno = EIO;
            break;
    }
    return -1;
}

HANDLE handleOf(int fd) {
    // The CRT gives INVALID_HANDLE_VALUE for a descriptor it does not know, which rar_fstat()
    // turns into EBADF.
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

timespec timeOf(const FILETIME& t) {
    // 100-nanosecond steps since 1601-01-01 UTC.
    const std::int64_t ticks = std::int64_t((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    // The subtraction moves zero to the epoch timespec counts from; the split then gives, e.g., 15
    // 000 000 ticks as 1 s and 500 000 000 ns.
    const std::int64_t unixTicks = ticks - 116444736000000000LL;
    timespec ts{};
    ts.tv_sec = time_t(unixTicks / 10000000);
    ts.tv_nsec = long(unixTicks % 10000000) * 100;
    return ts;
}

FILETIME fileTimeOf(const timespec& ts) {
    // The inverse of timeOf(); nanoseconds below one tick are dropped, so 999 ns comes back as
    // 900.
    const std::uint64_t ticks =
        std::uint64_t(std::int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100 + 116444736000000000LL);
    return FILETIME{DWORD(ticks & 0xffffffffu), DWORD(ticks >> 32)};
}

int describe(HANDLE h, struct rar_stat* info) {
    BY_HANDLE_FILE_INFORMATION data{};
    if (!::GetFileInformationByHandle(h, &data)) {
        return fail(::GetLastError());
    }
    // Volume serial and 64-bit file index fill st_dev and st_ino, which together tell one file
    // from another the way a device and inode do.
    info->st_dev = data.dwVolumeSerialNumber;
    info->st_ino = (std::uint64_t(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    // The mode is made up from attributes: a writable file 0666, a read-only one 0444, and a
    // folder adds 0111 (0777 or 0555).
    info->st_mode = (folder ? _S_IFDIR : _S_IFREG) | (readOnly ? 0444 : 0666) | (folder ? 0111 : 0);
    info->st_size = std::int64_t((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    info->st_mtim = timeOf(data.ftLastWriteTime);
    return 0;
}

}  // namespace

int rar_stat(const char* path, struct rar_stat* info) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFile open folders too; only attributes are asked for,
    // and full sharing lets a file another program holds open still be examined.
    HANDLE h =
        ::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return fail(::GetLastError());
    }
    const int result = describe(h, info);
    ::CloseHandle(h);
    return result;
}

int rar_fstat(int fd, struct rar_stat* info) {
    const HANDLE h = handleOf(fd);
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    return describe(h, info);
}

int futimens(int fd, const timespec times[2]) {
    // Only the modification time in times[1] is set; times[0] is ignored, and UTIME_OMIT on the
    // modification time makes the call do nothing.
    if (times[1].tv_nsec == UTIME_OMIT) {
        return 0;
    }
    const FILETIME written = fileTimeOf(times[1]);
    return ::SetFileTime(handleOf(fd), nullptr, nullptr, &written) ? 0 : fail(::GetLastError());
}

int rar_open(const char* path, int flags, ...) {
    int mode = 0;
    if ((flags & _O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    if ((flags & 0x40000000) != 0) {
        errno = EISDIR;
        return -1;
    }
    // Shared like a Windows program shares: a file another program has open can still be read.
    return ::_sopen(path, flags | _O_BINARY, _SH_DENYNO, mode & (_S_IREAD | _S_IWRITE));
}

int rar_rename(const char* from, const char* to) {
    // MOVEFILE_REPLACE_EXISTING gives rename()'s replacing of the target; MOVEFILE_WRITE_THROUGH
    // returns only once the move has reached the disk.
    return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : fail(::GetLastError());
}

int mkostemp(char* pattern, int flags) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t length = std::strlen(pattern);
    // The pattern must end in six X's, overwritten in place with letters and digits drawn from the
    // system's random generator.
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    // _O_EXCL makes an existing name fail with EEXIST, the only error that leads to another try;
    // after 100 such tries -1 is returned with errno still EEXIST. Of `flags`, only _O_NOINHERIT
    // is passed on.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
            errno = EIO;
            return -1;
        }
        for (int i = 0; i < 6; ++i) {
            pattern[length - 6 + i] = kLetters[random[i] % 62];
        }
        const int fd = ::_sopen(pattern, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | (flags & _O_NOINHERIT),
                                _SH_DENYNO, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

int fsync(int fd) {
    return ::FlushFileBuffers(handleOf(fd)) ? 0 : fail(::GetLastError());
}

int fchmod(int, unsigned) {
    return 0;  // a Windows file has no permission bits to set
}

namespace {

// The position of a read or write at an offset, and the most one call moves (1 GiB).
OVERLAPPED atOffset(off_t offset) {
    OVERLAPPED at{};
    at.Offset = DWORD(std::uint64_t(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    return at;
}
DWORD onePiece(std::size_t size) {
    // ReadFile and WriteFile take a DWORD count, so a larger request moves at most 1 GiB and the
    // caller sees a short count, as POSIX allows.
    return size > 0x40000000u ? 0x40000000u : DWORD(size);
}

}  // namespace

ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    OVERLAPPED at = atOffset(offset);
    DWORD written = 0;
    if (!::WriteFile(handleOf(fd), data, onePiece(size), &written, &at)) {
        return fail(::GetLastError());
    }
    return ssize_t(written);
}

// Reads at an offset; as with pwrite() above, Windows moves the file's position too (nothing here reads
// after it without a seek).
ssize_t pread(int fd, void* data, std::size_t size, off_t offset) {
    OVERLAPPED at = atOffset(offset);
    DWORD got = 0;
    if (!::ReadFile(handleOf(fd), data, onePiece(size), &got, &at)) {
        const DWORD error = ::GetLastError();
        // Reading at or past the end is reported as ERROR_HANDLE_EOF, which becomes 0 bytes, as
        // pread() reports end of file.
        return error == ERROR_HANDLE_EOF ? 0 : fail(error);
    }
    return ssize_t(got);
}

int statvfs(const char* path, struct statvfs* space) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA(path, &available, nullptr, nullptr)) {
        return fail(::GetLastError());
    }
    // Only these three fields are filled, with a fixed 4096-byte block, so f_bavail × f_frsize is
    // the free space rounded down to whole blocks.
    space->f_frsize = 4096;
    space->f_bsize = 4096;
    space->f_bavail = available.QuadPart / 4096;
    return 0;
}

int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
    if (old != nullptr) {
        *old = {};
    }
    // Only SIGINT and SIGTERM are installed, through std::signal with sa_handler alone; any other
    // signal reports success without doing anything, and `old` always comes back zeroed.
    if (signal != SIGINT && signal != SIGTERM) {
        return 0;
    }
    return action != nullptr && std::signal(signal, action->sa_handler) == SIG_ERR ? -1 : 0;
}

int sched_getaffinity(int, std::size_t, cpu_set_t* set) {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        return fail(::GetLastError());
    }
    set->mask = process;
    return 0;
}

int unsetenv(const char* name) {
    // With the Microsoft runtime an empty value removes the variable.
    return ::_putenv_s(name, "") == 0 ? 0 : -1;
}

void explicit_bzero(void* data, std::size_t size) {
    ::SecureZeroMemory(data, size);
}

namespace {

// UTF-16 text in UTF-8; false where `flags` (WC_ERR_INVALID_CHARS) refuse a lone surrogate.
bool toUtf8(const wchar_t* wide, DWORD flags, std::string& out) {
    // The first call measures the length including the terminating NUL (the -1 length reads up to
    // it); the second fills the string, and the NUL is then cut off.
    const int n = ::WideCharToMultiByte(CP_UTF8, flags, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return false;
    }
    out.assign(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, flags, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));
    return true;
}

}  // namespace

extern "C" const char* rar_entry_pathname(archive_entry* entry) {
    // libarchive's UTF-8 form is preferred; the wide form is converted only when that is missing,
    // and a lone surrogate in it makes the result nullptr.
    if (const char* name = ::archive_entry_pathname_utf8(entry)) {
        return name;
    }
    const wchar_t* wide = ::archive_entry_pathname_w(entry);
    // Valid only until the next call on this thread, as libarchive's own forms are until the entry changes.
    thread_local std::string utf8;
    return wide != nullptr && toUtf8(wide, WC_ERR_INVALID_CHARS, utf8) ? utf8.c_str() : nullptr;
}

int main(int, char**) {
    // The arguments as the system keeps them (UTF-16), in UTF-8: the C runtime's own argv is in the process's
    // code page, which is UTF-8 only where the system honours the manifest.
    int argc = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (wide == nullptr) {
        return 2;
    }
    std::vector<std::string> arguments(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string& argument = arguments[std::size_t(i)];
        // With flags 0 a lone surrogate is replaced instead of refused, so every argument gets
        // some text.
        toUtf8(wide[i], 0, argument);
        // Windows' backslashes are written as slashes, the separator the archiver splits names at.
        if (i > 0) {
            // Argument 0 is left as the system gave it.
            std::replace(argument.begin(), argument.end(), '\\', '/');
        }
    }
    ::LocalFree(wide);
    // `argv` points into `arguments`, which lives until rar_main() returns; the array ends with
    // nullptr as C's argv does.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return rar_main(argc, argv.data());
}
