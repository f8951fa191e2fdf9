// Loaded into the real `rar` (or the utility) with LD_PRELOAD by the tests, to make faults happen where they
// happen in life: a file system with little room, a disk that fills up halfway through a write, a
// compression thread that fails, a library that does not encrypt, a slow medium. Each fault is switched on by
// an environment variable (see withFaults in RarHarness.h); without them every call passes straight through.

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

long long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoll(value) : -1;
}

std::atomic<long long> gWrittenToFiles{0};
std::atomic<long long> gWorkerDeflates{0};

bool isFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether a write of `size` bytes to `fd` finds the disk full.
bool diskFull(int fd, std::size_t size) {
    static const long long limit = setting("RAR_FAULT_DISK_BYTES");
    if (limit < 0 || size == 0) {
        return false;
    }
    if (!isFile(fd)) {
        return false;
    }
    if (gWrittenToFiles.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size) > limit) {
        errno = ENOSPC;
        return true;
    }
    return false;
}

// Once, at the first write to a file, when the key has long been read: what other processes of the user
// could see of this one, copied to the file named by RAR_FAULT_ENVIRONMENT_REPORT (the raw environment
// block, the command line, and whether the process may be dumped or read by them).
void reportEnvironment(ssize_t (*realWrite)(int, const void*, size_t)) {
    static std::atomic<bool> done{false};
    const char* reportPath = std::getenv("RAR_FAULT_ENVIRONMENT_REPORT");
    if (reportPath == nullptr || done.exchange(true)) {
        return;
    }
    const int report = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int block = ::open("/proc/self/environ", O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    ssize_t got = 0;
    while (block >= 0 && (got = ::read(block, buffer, sizeof buffer)) > 0) {
        realWrite(report, buffer, static_cast<size_t>(got));
    }
    ::close(block);
    const int commandLine = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    while (commandLine >= 0 && (got = ::read(commandLine, buffer, sizeof buffer)) > 0) {
        realWrite(report, buffer, static_cast<size_t>(got));
    }
    ::close(commandLine);
    const char* line = ::prctl(PR_GET_DUMPABLE) == 0 ? "\ndumpable: no\n" : "\ndumpable: yes\n";
    realWrite(report, line, std::strlen(line));
    ::close(report);
}

template <typename Info>
void reportFreeSpace(int status, Info* info) {
    static const long long free = setting("RAR_FAULT_FREE_BYTES");
    if (status == 0 && free >= 0 && info->f_frsize > 0) {
        info->f_bavail = static_cast<decltype(info->f_bavail)>(free / static_cast<long long>(info->f_frsize));
        info->f_bfree = info->f_bavail;
    }
}

bool onWorkerThread() {
    return ::syscall(SYS_gettid) != ::getpid();
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (isFile(fd)) {
        reportEnvironment(real);
    }
    return diskFull(fd, size) ? -1 : real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (isFile(fd)) {
        reportEnvironment(next<ssize_t (*)(int, const void*, size_t)>("write"));
    }
    return diskFull(fd, size) ? -1 : real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return diskFull(fd, size) ? -1 : real(fd, data, size, offset);
}

int statvfs(const char* path, struct statvfs* info) {
    static const auto real = next<int (*)(const char*, struct statvfs*)>("statvfs");
    const int status = real(path, info);
    reportFreeSpace(status, info);
    return status;
}

int statvfs64(const char* path, struct statvfs64* info) {
    static const auto real = next<int (*)(const char*, struct statvfs64*)>("statvfs64");
    const int status = real(path, info);
    reportFreeSpace(status, info);
    return status;
}

// A slow medium: every piece a copy hands the kernel takes this long (RAR_FAULT_SLOW_COPY_MS).
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t size, unsigned flags) {
    static const auto real =
        next<ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned)>("copy_file_range");
    static const long long slow = setting("RAR_FAULT_SLOW_COPY_MS");
    if (slow > 0) {
        ::usleep(static_cast<useconds_t>(slow * 1000));
    }
    return real(in, inOffset, out, outOffset, size, flags);
}

// A record of what reaches the disk in which order (RAR_FAULT_SYNC_LOG=path): "rename <from> <to>" for each
// rename, "fsync <path>" for each file or folder forced to disk.
void noteSync(const char* what, const char* first, const char* second = nullptr) {
    static const char* const log = std::getenv("RAR_FAULT_SYNC_LOG");
    if (log == nullptr) {
        return;
    }
    static const auto realWrite = next<ssize_t (*)(int, const void*, size_t)>("write");
    std::string line = std::string(what) + ' ' + first;
    if (second != nullptr) {
        line += std::string(" ") + second;
    }
    line += '\n';
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    realWrite(out, line.data(), line.size());
    ::close(out);
}

std::string pathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t got = ::readlink(link, target, sizeof target - 1);
    return got > 0 ? std::string(target, static_cast<std::size_t>(got)) : std::string("?");
}

int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    noteSync("fsync", pathOf(fd).c_str());
    return real(fd);
}

int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    const int status = real(from, to);
    if (status == 0) {
        noteSync("rename", from, to);
    }
    return status;
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int status = real(fromDir, from, toDir, to, flags);
    if (status == 0) {
        noteSync("rename", from, to);
    }
    return status;
}

int deflate(z_streamp stream, int flush) {
    static const auto real = next<int (*)(z_streamp, int)>("deflate");
    static const long long failing = setting("RAR_FAULT_WORKER_DEFLATE");
    if (failing > 0 && onWorkerThread() && gWorkerDeflates.fetch_add(1) + 1 == failing) {
        return Z_STREAM_ERROR;
    }
    return real(stream, flush);
}

// A cryptographic library that does not encrypt (RAR_FAULT_CIPHER_COPIES=1): every block comes back as it
// went in.
int EVP_EncryptUpdate(EVP_CIPHER_CTX* context, unsigned char* out, int* outSize, const unsigned char* in,
                      int inSize) {
    static const auto real =
        next<int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int)>("EVP_EncryptUpdate");
    static const bool copies = setting("RAR_FAULT_CIPHER_COPIES") == 1;
    if (copies && inSize >= 0) {
        std::memmove(out, in, static_cast<std::size_t>(inSize));
        *outSize = inSize;
        return 1;
    }
    return real(context, out, outSize, in, inSize);
}

}  // extern "C"
