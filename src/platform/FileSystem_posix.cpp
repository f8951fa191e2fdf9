#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStringConverter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Posix.h"

namespace ma {

namespace {

QByteArray native(const QString& path) {
    return path.toLocal8Bit();
}

[[noreturn]] void fail(int number) {
    throw FsError::of(number);
}
[[noreturn]] void failErrno() {
    fail(errno);
}

// Closes a descriptor on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failErrno();
        }
        data += n;
        size -= size_t(n);
    }
}

// Reads what is there, up to size bytes; 0 at the end of the file.
size_t readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0) {
            return size_t(n);
        }
        if (errno != EINTR) {
            failErrno();
        }
    }
}

QStringList listEntries(const QString& folder, bool folders) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(native(folder).constData()), ::closedir);
    if (!dir) {
        failErrno();
    }
    const QByteArray base = native(folder) + '/';
    QStringList names;
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::lstat((base + e->d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir == folders) {
            names.append(QString::fromLocal8Bit(e->d_name));
        }
        errno = 0;
    }
    if (errno != 0) {
        failErrno();
    }
    return names;
}

// The folder part of a path, "." for a bare name.
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return ".";
    }
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

// Forces a folder's entries to disk, so that a rename or a new file in it survives a power cut.
void syncFolder(const QByteArray& folder) {
    Fd dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) {
        failErrno();
    }
    if (::fsync(dir.fd) != 0 && errno != EINVAL) {
        failErrno();
    }
}

// Starts writing a piece that has just been written to the disk, and waits for the piece before it. A file
// system that cannot do this is flushed as a whole at the end all the same.
void writeBack(int fd, std::int64_t offset, std::int64_t length, std::int64_t previousOffset) {
    if (::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE) != 0 && errno == EIO) {
        failErrno();
    }
    if (previousOffset >= 0 &&
        ::sync_file_range(fd, previousOffset, offset - previousOffset,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
            0 &&
        errno == EIO) {
        failErrno();
    }
}

// A file written under a new name beside its final one and put in place only when whole: created
// exclusively (so never through a link), forced to disk, then renamed over the final name, which replaces
// a link standing there instead of following it. Removed on every other way out; one left by a cut that
// nothing survived (a stick pulled, the power gone) has the name FileSystem::isUnfinishedCopy knows.
class NewFile {
  public:
    NewFile(const QString& finalName, mode_t mode) : final_(native(finalName)) {
        const QByteArray folder = folderOf(final_);
        const qsizetype slash = final_.lastIndexOf('/');
        QByteArray pattern = folder + "/." + (slash < 0 ? final_ : final_.mid(slash + 1)) + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            failErrno();
        }
        temp_ = pattern;
        // File systems without permission bits (a FAT stick) refuse the change; the copy is made all the
        // same.
        if (::fchmod(fd_, mode) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
            const int error = errno;
            discard();
            fail(error);
        }
    }
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int fd() const { return fd_; }

    void commit() {
        const bool durable = ::fsync(fd_) == 0;
        if (durable) {
            // The written pages are clean now: dropping them from memory makes whatever reads the file next
            // (the test of an archive on a stick) read it from the medium, not from the copy in memory. A
            // stick that lost part of what it took is caught that way.
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        }
        if (!durable || ::close(fd_) != 0) {
            const int error = errno;
            fd_ = -1;
            discard();
            fail(error);
        }
        fd_ = -1;
        if (::rename(temp_.constData(), final_.constData()) != 0) {
            const int error = errno;
            discard();
            fail(error);
        }
        temp_.clear();
        syncFolder(folderOf(final_));
    }

  private:
    void discard() noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!temp_.isEmpty()) {
            ::unlink(temp_.constData());
            temp_.clear();
        }
    }

    QByteArray final_;
    QByteArray temp_;
    int fd_ = -1;
};

QByteArray encode(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

}  // namespace

bool PosixFileSystem::fileExists(const QString& path) const {
    struct stat st {};
    if (path.isEmpty() || ::lstat(native(path).constData(), &st) != 0) {
        return false;
    }
    return !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::folderExists(const QString& path) const {
    struct stat st {};
    return !path.isEmpty() && ::stat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PosixFileSystem::createFolder(const QString& path) {
    if (path.isEmpty()) {
        fail(ENOENT);
    }
    if (::mkdir(native(path).constData(), 0777) != 0) {
        failErrno();
    }
}

void PosixFileSystem::copyFile(const QString& from, const QString& to, const CopyProgress& progress) {
    Fd in(::open(native(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        failErrno();
    }
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) {
        failErrno();
    }
    if (S_ISDIR(st.st_mode)) {
        fail(EISDIR);
    }
    // A file is never copied onto itself (the same name written another way, or a second name of the file):
    // Windows refuses such a copy too. A link standing at the target is not the file: it is replaced.
    struct stat same {};
    if (::lstat(native(to).constData(), &same) == 0 && same.st_dev == st.st_dev && same.st_ino == st.st_ino) {
        fail(EINVAL);
    }
    // A new copy takes the permission bits of its original, as cp does: a copied program stays runnable.
    NewFile out(to, st.st_mode & 0777);
    // The copy goes in pieces of a few megabytes, each sent on to the disk as soon as it is written and
    // waited for before the next but one: the final flush is short, and what progress reports has reached the
    // medium. The kernel copies without a trip through user space where it can.
    constexpr size_t kPiece = size_t(2) << 20;
    const std::int64_t total = std::int64_t(st.st_size);
    std::int64_t copied = 0;
    std::int64_t previousPiece = -1;
    bool kernelCopy = true;
    for (;;) {
        size_t n = 0;
        if (kernelCopy) {
            const ssize_t k = ::copy_file_range(in.fd, nullptr, out.fd(), nullptr, kPiece, 0);
            if (k < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
                    failErrno();
                }
                kernelCopy = false;
                continue;
            }
            n = size_t(k);
        } else {
            static thread_local std::unique_ptr<char[]> buffer(new char[kPiece]);
            n = readSome(in.fd, buffer.get(), kPiece);
            writeAll(out.fd(), buffer.get(), n);
        }
        if (n == 0) {
            break;
        }
        writeBack(out.fd(), copied, std::int64_t(n), previousPiece);
        previousPiece = copied;
        copied += std::int64_t(n);
        if (progress) {
            progress(copied, std::max(total, copied));
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.fd(), times);  // a copy keeps the date of its original
    out.commit();
}

void PosixFileSystem::rename(const QString& from, const QString& to) {
    // renameat2 with RENAME_NOREPLACE fails when the name is taken, atomically.
    if (::renameat2(AT_FDCWD, native(from).constData(), AT_FDCWD, native(to).constData(), RENAME_NOREPLACE) !=
        0) {
        if (errno != EINVAL && errno != ENOSYS) {
            failErrno();
        }
        // A file system without it: refuse a taken name, then rename.
        struct stat st {};
        if (::lstat(native(to).constData(), &st) == 0) {
            fail(EEXIST);
        }
        if (::rename(native(from).constData(), native(to).constData()) != 0) {
            failErrno();
        }
    }
    syncFolder(folderOf(native(to)));
    if (folderOf(native(from)) != folderOf(native(to))) {
        syncFolder(folderOf(native(from)));
    }
}

void PosixFileSystem::removeFile(const QString& path) {
    // One call for the usual case: clearing a medium deletes every file this way.
    const QByteArray name = native(path);
    if (::unlink(name.constData()) == 0) {
        return;
    }
    // Linux refuses a folder with EISDIR; POSIX allows EPERM for it.
    const int error = errno;
    struct stat st {};
    if (error == EPERM && ::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fail(EISDIR);
    }
    fail(error);
}

void PosixFileSystem::removeFolder(const QString& path) {
    if (::rmdir(native(path).constData()) != 0) {
        failErrno();
    }
}

void PosixFileSystem::setNormalAttributes(const QString& path) {
    setReadOnly(path, false);
}

void PosixFileSystem::setReadOnly(const QString& path, bool readOnly) {
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0) {
        failErrno();
    }
    if (S_ISLNK(st.st_mode)) {
        return;  // a link has no attributes of its own
    }
    const mode_t mode =
        readOnly ? (st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
    if (::chmod(native(path).constData(), mode & 07777) != 0) {
        failErrno();
    }
}

std::int64_t PosixFileSystem::length(const QString& path) const {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) {
        failErrno();
    }
    return std::int64_t(st.st_size);
}

QDateTime PosixFileSystem::lastModified(const QString& path) const {
    struct stat st {};
    if (::stat(native(path).constData(), &st) != 0) {
        failErrno();
    }
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
}

QStringList PosixFileSystem::listFiles(const QString& folder) const {
    return listEntries(folder, false);
}
QStringList PosixFileSystem::listFolders(const QString& folder) const {
    return listEntries(folder, true);
}

QString PosixFileSystem::readText(const QString& path) const {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(readBytes(path));
}

void PosixFileSystem::writeText(const QString& path, const QString& text) {
    writeBytes(path, encode(text));
}

QByteArray PosixFileSystem::readBytes(const QString& path) const {
    Fd in(::open(native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        failErrno();
    }
    QByteArray data;
    char buffer[65536];
    while (const size_t n = readSome(in.fd, buffer, sizeof buffer)) {
        data.append(buffer, qsizetype(n));
    }
    return data;
}

QByteArray PosixFileSystem::readStart(const QString& path, std::int64_t bytes) const {
    Fd in(::open(native(path).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        failErrno();
    }
    QByteArray data;
    char buffer[65536];
    while (data.size() < bytes) {
        const size_t n =
            readSome(in.fd, buffer, std::size_t(std::min<std::int64_t>(sizeof buffer, bytes - data.size())));
        if (n == 0) {
            break;
        }
        data.append(buffer, qsizetype(n));
    }
    return data;
}

void PosixFileSystem::writeBytes(const QString& path, const QByteArray& data, bool privateFile) {
    // A private file is the user's alone; otherwise a file that is replaced keeps its permission bits and a
    // new one gets the usual ones.
    struct stat st {};
    mode_t mode = 0;
    if (privateFile) {
        mode = 0600;
    } else if (::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    NewFile out(path, mode);
    writeAll(out.fd(), data.constData(), size_t(data.size()));
    out.commit();
}

void PosixFileSystem::appendText(const QString& path, const QString& text) {
    // The log is never written through a link.
    Fd out(::open(native(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.fd < 0) {
        failErrno();
    }
    const QByteArray data = encode(text);
    writeAll(out.fd, data.constData(), size_t(data.size()));
}

QString PosixFileSystem::currentDirectory() const {
    std::unique_ptr<char, void (*)(void*)> cwd(::getcwd(nullptr, 0), std::free);
    if (!cwd) {
        failErrno();
    }
    return QString::fromLocal8Bit(cwd.get());
}

void PosixFileSystem::setCurrentDirectory(const QString& path) {
    if (::chdir(native(path).constData()) != 0) {
        failErrno();
    }
}

QString PosixFileSystem::createPrivateFolder(const QString& parent, const QString& prefix) {
    QByteArray pattern = native(parent) + '/' + native(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
        failErrno();
    }
    return QString::fromLocal8Bit(pattern);
}

void PosixFileSystem::syncToDisk(const QString& path) {
    Fd fd(::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        failErrno();
    }
    if (::fsync(fd.fd) != 0 && errno != EINVAL) {
        failErrno();
    }
}

std::optional<FileIdentity> PosixFileSystem::identity(const QString& path) const {
    struct stat st {};
    if (path.isEmpty() || ::stat(native(path).constData(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

QString PosixFileSystem::canonicalPath(const QString& path) const {
    if (path.isEmpty()) {
        return {};
    }
    QByteArray name = native(path);
    if (!name.startsWith('/')) {
        name = native(currentDirectory()) + '/' + name;
    }
    // The longest leading part that exists is resolved by the system (links, "." and ".." in order); what
    // does not exist yet is appended and cleaned as text.
    QByteArrayList rest;
    for (;;) {
        while (name.size() > 1 && name.endsWith('/')) {
            name.chop(1);
        }
        std::unique_ptr<char, void (*)(void*)> real(::realpath(name.constData(), nullptr), std::free);
        if (real) {
            QByteArray result(real.get());
            for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
                result += '/' + *it;
            }
            return QDir::cleanPath(QString::fromLocal8Bit(result));
        }
        const qsizetype slash = name.lastIndexOf('/');
        if (slash <= 0) {
            return QDir::cleanPath(QString::fromLocal8Bit(native(path)));
        }
        rest.append(name.mid(slash + 1));
        name.truncate(slash);
    }
}

}  // namespace ma
