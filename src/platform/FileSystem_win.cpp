#include <QDir>
#include <QStringConverter>
#include <algorithm>
#include <atomic>
#include <cwchar>
#include <memory>

#include "platform/WinPath.h"

#include <sddl.h>

#include "platform/Win.h"

namespace ma {

using win::fail;
using win::failLast;
using win::Handle;
using win::longPath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::atomic<std::int64_t> gNewFileLimit{-1};  // a test's full disk; -1: none

std::optional<std::int64_t> newFileLimit() {
    const std::int64_t limit = gNewFileLimit.load();
    return limit < 0 ? std::nullopt : std::optional<std::int64_t>(limit);
}

// The attributes of an entry itself (a reparse point is not followed); INVALID_FILE_ATTRIBUTES when missing.
DWORD attributesOf(const QString& path) {
    if (path.isEmpty()) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return ::GetFileAttributesW(longPath(path).c_str());
}

bool isFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
bool isReparsePoint(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A program reported ended may hold its current folder (and a file it read) open for a moment longer while
// the system tears it down; so does a virus scanner looking at a new file. A removal refused for that
// (ERROR_SHARING_VIOLATION) is tried again for up to a second before it counts as failed. Returns the error
// of the last try, or 0.
template <typename Remove>
DWORD removeWhenFree(Remove remove) {
    constexpr int kTries = 100;
    for (int attempt = 1;; ++attempt) {
        if (remove()) {
            return 0;
        }
        const DWORD code = ::GetLastError();
        if (code != ERROR_SHARING_VIOLATION || attempt == kTries) {
            return code;
        }
        ::Sleep(10);
    }
}

BY_HANDLE_FILE_INFORMATION infoOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        failLast();
    }
    return info;
}

std::int64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return std::int64_t((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// An existing file opened for reading, shared with whoever has it open (the database while Medikant runs).
Handle openForReading(const QString& path) {
    Handle h(::CreateFileW(longPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valid()) {
        failLast();
    }
    return h;
}

void writeAll(HANDLE h, const char* data, std::int64_t size) {
    while (size > 0) {
        const DWORD piece = DWORD(std::min<std::int64_t>(size, 1 << 30));
        DWORD written = 0;
        if (!::WriteFile(h, data, piece, &written, nullptr)) {
            failLast();
        }
        data += written;
        size -= written;
    }
}

// Reads what is there, up to size bytes; 0 at the end of the file.
DWORD readSome(HANDLE h, char* buffer, DWORD size) {
    DWORD got = 0;
    if (!::ReadFile(h, buffer, size, &got, nullptr)) {
        failLast();
    }
    return got;
}

// The folder and the name of a path, split at its last separator.
std::pair<QString, QString> splitName(const QString& path) {
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    if (slash < 0) {
        return {QStringLiteral("."), path};
    }
    return {path.left(slash + 1), path.mid(slash + 1)};
}

// Six letters or digits from the system's random source, for the name of a new temporary entry.
QString randomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray bytes = systemRandomBytes(6);
    QString part;
    for (const char b : bytes) {
        part += QLatin1Char(kLetters[static_cast<unsigned char>(b) % 62]);
    }
    return part;
}

// A security descriptor for a new file or folder that only the user may open; null when none is asked.
class PrivateAttributes {
  public:
    explicit PrivateAttributes(bool wanted) {
        if (!wanted) {
            return;
        }
        const std::wstring sddl = win::userOnlyDescriptor();
        if (sddl.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                                sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
            failLast();
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~PrivateAttributes() {
        if (descriptor_ != nullptr) {
            ::LocalFree(descriptor_);
        }
    }
    PrivateAttributes(const PrivateAttributes&) = delete;
    PrivateAttributes& operator=(const PrivateAttributes&) = delete;
    SECURITY_ATTRIBUTES* get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// A file written under a new name beside its final one and put in place only when whole: created anew
// (CREATE_NEW, so never through a link), forced to disk (FlushFileBuffers), then moved over the final name
// with MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which replaces a link or junction
// standing there instead of following it. Removed on every other way out; one that a cut left behind (a
// stick pulled, the power gone) has the name FileSystem::isUnfinishedCopy knows.
class NewFile {
  public:
    NewFile(const QString& finalName, bool privateFile, bool writeThrough, std::optional<std::int64_t> limit)
        : final_(finalName), limit_(limit) {
        PrivateAttributes security(privateFile);
        const auto [folder, name] = splitName(finalName);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString temp = folder + QLatin1Char('.') + name + QLatin1Char('.') + randomPart();
            HANDLE h =
                ::CreateFileW(longPath(temp).c_str(), GENERIC_WRITE, 0, security.get(), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | (writeThrough ? FILE_FLAG_WRITE_THROUGH : 0), nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                file_.reset(h);
                temp_ = temp;
                return;
            }
            if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                failLast();
            }
        }
        fail(ERROR_FILE_EXISTS);
    }
    ~NewFile() { discard(); }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    HANDLE handle() const { return file_.get(); }

    void write(const char* data, std::int64_t size) {
        if (limit_ && written_ + size > *limit_) {
            const std::int64_t room = std::max<std::int64_t>(0, *limit_ - written_);
            writeAll(file_.get(), data, room);
            written_ += room;
            fail(ERROR_DISK_FULL);
        }
        writeAll(file_.get(), data, size);
        written_ += size;
    }

    void commit() {
        if (!::FlushFileBuffers(file_.get())) {
            failLast();
        }
        file_.reset();
        const std::wstring target = longPath(final_);
        // A read-only file (or link) standing under the final name is replaced all the same.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetFileAttributesW(target.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        }
        if (!::MoveFileExW(longPath(temp_).c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            failLast();
        }
        temp_.clear();
    }

  private:
    void discard() noexcept {
        file_.reset();
        if (!temp_.isEmpty()) {
            ::DeleteFileW(longPath(temp_).c_str());
            temp_.clear();
        }
    }

    QString final_;
    QString temp_;
    Handle file_;
    std::optional<std::int64_t> limit_;
    std::int64_t written_ = 0;
};

QByteArray encode(const QString& text) {
    QStringEncoder encoder(QStringConverter::System);
    return encoder.encode(text);
}

QStringList listEntries(const QString& folder, bool folders) {
    QString pattern = folder;
    if (!pattern.endsWith(QLatin1Char('\\')) && !pattern.endsWith(QLatin1Char('/'))) {
        pattern += QLatin1Char('\\');
    }
    pattern += QLatin1Char('*');
    WIN32_FIND_DATAW found{};
    HANDLE h = ::FindFirstFileExW(longPath(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND && isFolder(attributesOf(folder))) {
            return {};  // the root of an empty drive has no entries at all
        }
        fail(code);
    }
    QStringList names;
    do {
        if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) {
            continue;
        }
        // A real folder is one that is not a reparse point: a junction or a linked folder counts with the
        // files, as a link does on Linux.
        const bool realFolder = isFolder(found.dwFileAttributes) && !isReparsePoint(found.dwFileAttributes);
        if (realFolder == folders) {
            names.append(win::fromWide(found.cFileName));
        }
    } while (::FindNextFileW(h, &found));
    const DWORD code = ::GetLastError();
    ::FindClose(h);
    if (code != ERROR_NO_MORE_FILES) {
        fail(code);
    }
    return names;
}

}  // namespace

void WinFileSystem::limitNewFiles(std::optional<std::int64_t> bytes) {
    gNewFileLimit.store(bytes.value_or(-1));
}

bool WinFileSystem::fileExists(const QString& path) const {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (!isFolder(a) || isReparsePoint(a));
}

bool WinFileSystem::folderExists(const QString& path) const {
    if (path.isEmpty()) {
        return false;
    }
    // A junction or a link to a folder counts when what it points at is a folder.
    Handle h = win::openForInfo(path, true);
    if (!h.valid()) {
        return false;
    }
    FILE_BASIC_INFO basic{};
    return ::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) &&
           (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void WinFileSystem::createFolder(const QString& path) {
    if (path.isEmpty()) {
        fail(ERROR_PATH_NOT_FOUND);
    }
    if (!::CreateDirectoryW(longPath(path).c_str(), nullptr)) {
        failLast();
    }
}

void WinFileSystem::copyFile(const QString& from, const QString& to, const CopyProgress& progress) {
    Handle in = openForReading(from);
    const BY_HANDLE_FILE_INFORMATION source = infoOf(in.get());
    if ((source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        fail(ERROR_ACCESS_DENIED);
    }
    // A file is never copied onto itself (the same name written another way, or a second name of the file).
    // A link standing at the target is not the file: it is replaced.
    {
        Handle target = win::openForInfo(to, false);
        if (target.valid() && identityOf(infoOf(target.get())) == identityOf(source)) {
            fail(ERROR_INVALID_PARAMETER);
        }
    }
    // The copy goes in pieces of a few megabytes written through to the medium as they go, so the final
    // flush is short and what progress reports has reached the disk.
    NewFile out(to, false, true, newFileLimit());
    constexpr DWORD kPiece = DWORD(2) << 20;
    static thread_local std::unique_ptr<char[]> buffer(new char[kPiece]);
    const std::int64_t total = sizeOf(source);
    std::int64_t copied = 0;
    while (const DWORD n = readSome(in.get(), buffer.get(), kPiece)) {
        out.write(buffer.get(), n);
        copied += n;
        if (progress) {
            progress(copied, std::max(total, copied));
        }
    }
    ::SetFileTime(out.handle(), nullptr, nullptr,
                  &source.ftLastWriteTime);  // a copy keeps its original's date
    out.commit();
}

void WinFileSystem::rename(const QString& from, const QString& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (!::MoveFileExW(longPath(from).c_str(), longPath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        failLast();
    }
}

void WinFileSystem::removeFile(const QString& path) {
    const std::wstring name = longPath(path);
    const DWORD a = ::GetFileAttributesW(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        failLast();
    }
    if (isFolder(a) && !isReparsePoint(a)) {
        fail(ERROR_ACCESS_DENIED);  // a folder is not a file
    }
    if ((a & FILE_ATTRIBUTE_READONLY) != 0) {
        ::SetFileAttributesW(name.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    }
    // A junction or a link to a folder is removed itself, never what it points at.
    const DWORD code = removeWhenFree(
        [&] { return isFolder(a) ? ::RemoveDirectoryW(name.c_str()) : ::DeleteFileW(name.c_str()); });
    if (code != 0) {
        if ((a & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetFileAttributesW(name.c_str(), a);
        }
        fail(code);
    }
}

void WinFileSystem::removeFolder(const QString& path) {
    const std::wstring name = longPath(path);
    if (const DWORD code = removeWhenFree([&] { return ::RemoveDirectoryW(name.c_str()); }); code != 0) {
        fail(code);
    }
}

void WinFileSystem::setNormalAttributes(const QString& path) {
    const std::wstring name = longPath(path);
    const DWORD a = ::GetFileAttributesW(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        failLast();
    }
    const DWORD cleared = a & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (cleared != a && !::SetFileAttributesW(name.c_str(), cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared)) {
        failLast();
    }
}

void WinFileSystem::setReadOnly(const QString& path, bool readOnly) {
    const std::wstring name = longPath(path);
    const DWORD a = ::GetFileAttributesW(name.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        failLast();
    }
    DWORD wanted = readOnly ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (wanted != a && !::SetFileAttributesW(name.c_str(), wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted)) {
        failLast();
    }
}

std::int64_t WinFileSystem::length(const QString& path) const {
    Handle h = win::openForInfo(path, true);
    if (!h.valid()) {
        failLast();
    }
    return sizeOf(infoOf(h.get()));
}

QDateTime WinFileSystem::lastModified(const QString& path) const {
    Handle h = win::openForInfo(path, true);
    if (!h.valid()) {
        failLast();
    }
    const FILETIME t = infoOf(h.get()).ftLastWriteTime;
    // 100-nanosecond steps since 1601-01-01 UTC.
    const std::int64_t ticks = std::int64_t((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    constexpr std::int64_t kTicksTo1970 = 116444736000000000LL;
    return QDateTime::fromSecsSinceEpoch((ticks - kTicksTo1970) / 10000000);
}

QStringList WinFileSystem::listFiles(const QString& folder) const {
    return listEntries(folder, false);
}
QStringList WinFileSystem::listFolders(const QString& folder) const {
    return listEntries(folder, true);
}

QString WinFileSystem::readText(const QString& path) const {
    QStringDecoder decoder(QStringConverter::System);
    return decoder.decode(readBytes(path));
}

void WinFileSystem::writeText(const QString& path, const QString& text) {
    writeBytes(path, encode(text));
}

QByteArray WinFileSystem::readBytes(const QString& path) const {
    Handle in = openForReading(path);
    QByteArray data;
    char buffer[65536];
    while (const DWORD n = readSome(in.get(), buffer, sizeof buffer)) {
        data.append(buffer, qsizetype(n));
    }
    return data;
}

QByteArray WinFileSystem::readStart(const QString& path, std::int64_t bytes) const {
    Handle in = openForReading(path);
    QByteArray data;
    char buffer[65536];
    while (data.size() < bytes) {
        const DWORD n =
            readSome(in.get(), buffer, DWORD(std::min<std::int64_t>(sizeof buffer, bytes - data.size())));
        if (n == 0) {
            break;
        }
        data.append(buffer, qsizetype(n));
    }
    return data;
}

void WinFileSystem::writeBytes(const QString& path, const QByteArray& data, bool privateFile) {
    // A file that is replaced keeps the access rights its folder gives; a new private one is the user's
    // alone.
    const DWORD existing = attributesOf(path);
    const bool makePrivate = privateFile && (existing == INVALID_FILE_ATTRIBUTES || isReparsePoint(existing));
    NewFile out(path, makePrivate, false, newFileLimit());
    out.write(data.constData(), data.size());
    out.commit();
}

void WinFileSystem::appendText(const QString& path, const QString& text) {
    // The log is never written through a link: a reparse point under its name is refused.
    if (isReparsePoint(attributesOf(path))) {
        fail(ERROR_CANT_ACCESS_FILE);
    }
    Handle out(::CreateFileW(longPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!out.valid()) {
        failLast();
    }
    if ((infoOf(out.get()).dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        fail(ERROR_CANT_ACCESS_FILE);
    }
    const QByteArray data = encode(text);
    writeAll(out.get(), data.constData(), data.size());
}

QString WinFileSystem::currentDirectory() const {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    if (n == 0 || n >= size) {
        failLast();
    }
    buffer.resize(n);
    return win::shortForm(buffer);
}

void WinFileSystem::setCurrentDirectory(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!::SetCurrentDirectoryW(win::wide(p).c_str())) {
        failLast();
    }
}

QString WinFileSystem::createPrivateFolder(const QString& parent, const QString& prefix) {
    PrivateAttributes security(true);
    QString base = parent;
    if (!base.endsWith(QLatin1Char('\\')) && !base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('\\');
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString folder = base + prefix + randomPart();
        if (::CreateDirectoryW(longPath(folder).c_str(), security.get())) {
            return folder;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            failLast();
        }
    }
    fail(ERROR_ALREADY_EXISTS);
}

void WinFileSystem::syncToDisk(const QString& path) {
    const DWORD a = attributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        failLast();
    }
    Handle h(::CreateFileW(longPath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (isFolder(a)) {
        // Only a few file systems let a folder be flushed; the moves into it were written through already.
        if (h.valid()) {
            ::FlushFileBuffers(h.get());
        }
        return;
    }
    if (!h.valid() || !::FlushFileBuffers(h.get())) {
        failLast();
    }
}

std::optional<FileIdentity> WinFileSystem::identity(const QString& path) const {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    Handle h = win::openForInfo(path, true);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || !::GetFileInformationByHandle(h.get(), &info)) {
        return std::nullopt;
    }
    return identityOf(info);
}

QString WinFileSystem::canonicalPath(const QString& path) const {
    if (path.isEmpty()) {
        return {};
    }
    // The absolute form, with "." and ".." taken away as Windows does, then the longest leading part that
    // exists resolved by the system (junctions and links followed, the names' own letter case); what does
    // not exist yet is appended as it is.
    std::wstring full = longPath(path);
    while (full.size() > 7 && full.back() == L'\\') {
        full.pop_back();
    }
    QString name = win::shortForm(full);
    QStringList rest;
    for (;;) {
        Handle h = win::openForInfo(name, true);
        if (h.valid()) {
            const DWORD size = ::GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
            std::wstring resolved(size, L'\0');
            const DWORD n = size == 0 ? 0
                                      : ::GetFinalPathNameByHandleW(h.get(), resolved.data(), size,
                                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n > 0 && n < size) {
                resolved.resize(n);
                QString result = win::shortForm(resolved);
                for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
                    if (!result.endsWith(QLatin1Char('\\'))) {
                        result += QLatin1Char('\\');
                    }
                    result += *it;
                }
                return result;
            }
        }
        const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
        if (slash < 0 || slash == name.size() - 1) {
            return win::shortForm(full);
        }
        rest.append(name.mid(slash + 1));
        name.truncate(slash == 2 && name[1] == QLatin1Char(':') ? slash + 1 : slash);
    }
}

}  // namespace ma
