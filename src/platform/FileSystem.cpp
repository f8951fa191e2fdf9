/*
 * Builds the platform-neutral file operations on the primitives each platform supplies
 * (canonicalPath, identity, listFiles, removeFile), and turns errno numbers and Qt file errors
 * into FsError. Folder comparisons go from cheapest to surest: plain text, then canonical paths,
 * then device and inode identity. Leftover temporary copies are found by name pattern and removed.
 */
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "platform/Platform.h"

namespace ma {

namespace {

bool sameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool isSeparator(QChar c) {
    return c == pathSeparator();
}

// The folder above a canonical path ("/a/b", "c:\\a\\b"); empty at the root ("/", "c:\\").
QString parentOf(const QString& path) {
    qsizetype slash = path.size() - 1;
    while (slash >= 0 && !isSeparator(path[slash])) {
        --slash;
    }
    if (slash < 0 || slash == path.size() - 1) {
        return {};
    }
    const bool rootFollows = slash == 0 || (slash == 2 && path[1] == QLatin1Char(':'));
    return path.left(rootFollows ? slash + 1 : slash);
}

}  // namespace

FsError FsError::of(int number) {
    return FsError{number, QString::fromLocal8Bit(std::strerror(number))};
}

namespace {

// A file error of Qt's, as an error trap shows it.
FsError qtFileError(const QFile& file) {
    // Any open failure reports ENOENT, whatever its real cause; Qt's own message text is kept as
    // the description.
    switch (file.error()) {
        case QFileDevice::OpenError:
            return FsError{ENOENT, file.errorString()};
        case QFileDevice::ResizeError:
            return FsError{ENOSPC, file.errorString()};
        default:
            return FsError{EIO, file.errorString()};
    }
}

}  // namespace

// Reads until length bytes or end of file, so near the end the result is shorter than asked; open,
// seek and read failures throw.
QByteArray FileSystem::readPart(const QString& path, std::int64_t offset, std::int64_t length) const {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        throw qtFileError(file);
    }
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < data.size()) {
        const qint64 n = file.read(data.data() + got, data.size() - got);
        if (n < 0) {
            throw qtFileError(file);
        }
        if (n == 0) {
            break;
        }
        got += qsizetype(n);
    }
    data.truncate(got);
    return data;
}

void FileSystem::appendBytes(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        throw qtFileError(file);
    }
    // Narrowed to owner read and write on every append, not only when the file is first created.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(data) != data.size() || !file.flush()) {
        throw qtFileError(file);
    }
}

QString FsError::text() const {
    return QString::number(number) + QStringLiteral(" - ") + description;
}

bool FileSystem::sameFolder(const QString& a, const QString& b) const {
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    // Both comparisons ignore case, on every platform.
    if (sameText(a, b) || sameText(canonicalPath(a), canonicalPath(b))) {
        return true;
    }
    const std::optional<FileIdentity> ia = identity(a);
    const std::optional<FileIdentity> ib = identity(b);
    return ia && ib && *ia == *ib;
}

bool FileSystem::folderWithin(const QString& inner, const QString& outer) const {
    if (inner.isEmpty() || outer.isEmpty()) {
        return false;
    }
    const QString in = canonicalPath(inner);
    const QString out = canonicalPath(outer);
    // The trailing separator keeps "/ab" from counting as inside "/a"; a root such as "/" already
    // ends in one and gets no second.
    const QString outSlash = !out.isEmpty() && isSeparator(out.back()) ? out : out + pathSeparator();
    if (sameText(in, out) || in.startsWith(outSlash, Qt::CaseInsensitive)) {
        return true;
    }
    // The same folder reached by another way (a second mount of the same file system): walk up the inner
    // folder and compare each level with the outer one by identity.
    const std::optional<FileIdentity> target = identity(out);
    if (!target) {
        return false;
    }
    // The walk ends at the root, where parentOf returns empty.
    for (QString level = in; !level.isEmpty(); level = parentOf(level)) {
        if (identity(level) == target) {
            return true;
        }
    }
    return false;
}

bool FileSystem::isUnfinishedCopy(const QString& entry, const QString& name) {
    // Matches the temporary name ".<name>." plus six ASCII letters or digits; for name "a.zip",
    // ".a.zip.Ab3dE9" matches and ".a.zip.tmp" does not.
    constexpr qsizetype kRandomPart = 6;
    const QString prefix = QLatin1Char('.') + name + QLatin1Char('.');
    if (entry.size() != prefix.size() + kRandomPart || !entry.startsWith(prefix)) {
        return false;
    }
    for (qsizetype i = prefix.size(); i < entry.size(); ++i) {
        const char16_t c = entry[i].unicode();
        const bool letterOrDigit =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

// removeFile throws on its first failure, so any matches after it stay in place.
void FileSystem::removeUnfinishedCopies(const QString& folder, const QString& name) {
    for (const QString& entry : listFiles(folder)) {
        if (isUnfinishedCopy(entry, name)) {
            removeFile(QDir(folder).filePath(entry));
        }
    }
}

}  // namespace ma
