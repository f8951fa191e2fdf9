#include <windows.h>

#include <QDir>
#include <QFileInfo>

#include "Doubles.h"

namespace ma::test {

QString allowedName(const QString& name) {
    return QString(name).replace(QLatin1Char('"'), QLatin1Char('\''));
}

bool makeLink(const QString& target, const QString& linkPath) {
    const DWORD kind = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return ::CreateSymbolicLinkW(QDir::toNativeSeparators(linkPath).toStdWString().c_str(),
                                 QDir::toNativeSeparators(target).toStdWString().c_str(),
                                 kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

// Windows has no per-process file size limit: the real file system fails its own writes instead.
FileSizeLimit::FileSizeLimit(std::int64_t bytes) {
    WinFileSystem::limitNewFiles(bytes);
}

bool FileSizeLimit::reachesChildren() {
    return false;
}

FileSizeLimit::~FileSizeLimit() {
    WinFileSystem::limitNewFiles(std::nullopt);
}

}  // namespace ma::test
