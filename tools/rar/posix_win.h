// The few POSIX calls the archiver makes that MinGW-w64 lacks, given on Windows in their POSIX form, so that
// the archiver's sources stay one set for both systems. The Windows build includes this header before
// anything else in every source of the archiver (see CMakeLists.txt).
//
// Names: the program's manifest sets the process's code page to UTF-8, so argv, open(), opendir() and the
// other 8-bit calls take UTF-8 names, as on Linux.
// Identity: MinGW's stat() leaves st_ino at 0, so every file would look like every other; stat() and fstat()
// here give the volume serial number and the file index, and the modification time as st_mtim.
#pragma once

#define _FILE_OFFSET_BITS 64
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L  // localtime_r

#include <dirent.h>
#include <fcntl.h>
#include <io.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// ---------------------------------------------------------------- file identity and times
struct rar_stat {
    std::uint64_t st_dev;  // the volume's serial number
    std::uint64_t st_ino;  // the file index on the volume
    unsigned st_mode;
    std::int64_t st_size;
    struct timespec st_mtim;
};
int rar_stat(const char* path, struct rar_stat* info);
int rar_fstat(int fd, struct rar_stat* info);
#undef stat
#undef fstat
#define stat rar_stat
#define fstat rar_fstat
#define dev_t std::uint64_t
#define ino_t std::uint64_t

#define UTIME_OMIT ((1l << 30) - 2l)
// Sets the modification time (times[1]); the access time is left as it is.
int futimens(int fd, const struct timespec times[2]);

// ---------------------------------------------------------------- files
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// A folder cannot be opened as a file on Windows: open() refuses such a request (the folder's entries reach
// the disk with the rename that wrote them through).
#define O_DIRECTORY 0x40000000
#define O_NOFOLLOW 0
int rar_open(const char* path, int flags, ...);
#define open rar_open

// Renames over an existing file, as POSIX rename() does, written through to the disk.
int rar_rename(const char* from, const char* to);
#define rename rar_rename

int mkostemp(char* pattern, int flags);
int fsync(int fd);
int fchmod(int fd, unsigned mode);
ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
ssize_t pread(int fd, void* data, std::size_t size, off_t offset);

#define POSIX_FADV_SEQUENTIAL 2
#define POSIX_FADV_DONTNEED 4
inline int posix_fadvise(int, off_t, off_t, int) {
    return 0;
}

struct statvfs {
    unsigned long long f_bavail;
    unsigned long long f_frsize;
    unsigned long long f_bsize;
};
int statvfs(const char* path, struct statvfs* space);

// ---------------------------------------------------------------- the command line
// The archiver's own main() runs behind one that writes Windows' backslashes in its arguments as slashes, the
// separator its sources split names at (Windows takes both).
#define main rar_main
int rar_main(int argc, char** argv);

// ---------------------------------------------------------------- names in archives
// libarchive gives and takes names in the 8-bit code page of the C runtime's locale, which on Windows is
// never UTF-8 (msvcrt has no UTF-8 locale): its UTF-8 forms are used instead, so names are UTF-8 as on Linux.
// A name read from an archive is taken from libarchive's wide form where it has no UTF-8 one (it converts
// through the process's code page, which a system that ignores the manifest leaves at the ANSI one).
struct archive_entry;
extern "C" const char* rar_entry_pathname(archive_entry* entry);
#define archive_entry_pathname rar_entry_pathname
#define archive_entry_set_pathname archive_entry_set_pathname_utf8
// For the same reason the C runtime's character type stays that of the "C" locale, in which it converts 8-bit
// names with the process's code page (UTF-8); a request to set it is taken as one for a category names do not
// use.
#include <clocale>
#undef LC_CTYPE
#define LC_CTYPE LC_MONETARY

// ---------------------------------------------------------------- signals
typedef _sigset_t sigset_t;
// Windows delivers only SIGINT (Ctrl+C) and SIGTERM to a console program; the others never come.
#define SIGHUP 1
#define SIGPIPE 13
struct sigaction {
    void (*sa_handler)(int);
    sigset_t sa_mask;
    int sa_flags;
};
int sigaction(int signal, const struct sigaction* action, struct sigaction* old);
#define SIG_BLOCK 0
#define SIG_SETMASK 2
inline int sigemptyset(sigset_t* set) {
    *set = 0;
    return 0;
}
inline int sigaddset(sigset_t* set, int signal) {
    *set |= sigset_t(1) << signal;
    return 0;
}
// The handlers run on a thread of their own on Windows, so a mask cannot keep them out; nothing here depends
// on it beyond the removal of a temporary file, which is idempotent.
inline int sigprocmask(int, const sigset_t*, sigset_t* old) {
    if (old != nullptr) {
        *old = 0;
    }
    return 0;
}

// ---------------------------------------------------------------- processors, environment, memory
struct rar_cpu_set {
    std::uint64_t mask;
};
#define cpu_set_t rar_cpu_set
#define CPU_ZERO(set) ((set)->mask = 0)
#define CPU_COUNT(set) __builtin_popcountll((set)->mask)
int sched_getaffinity(int pid, std::size_t size, cpu_set_t* set);

int unsetenv(const char* name);
void explicit_bzero(void* data, std::size_t size);
