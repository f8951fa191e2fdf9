#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cerrno>

#include "platform/Posix.h"

namespace ma {

namespace {

// File systems that hold no user files: never listed.
const QSet<QString>& pseudoFileSystems() {
    static const QSet<QString> set = {
        "proc",        "sysfs",      "cgroup",         "cgroup2",     "devpts",   "devtmpfs",
        "securityfs",  "debugfs",    "tracefs",        "pstore",      "bpf",      "configfs",
        "fusectl",     "mqueue",     "hugetlbfs",      "binfmt_misc", "autofs",   "efivarfs",
        "rpc_pipefs",  "nsfs",       "selinuxfs",      "ramfs",       "squashfs", "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs", "tmpfs-internal", "nfsd",        "overlay",  "aufs",
        "shiftfs"};
    return set;
}

bool underSystemFolder(const QString& mountPoint) {
    for (const char* root : {"/proc", "/sys", "/dev", "/run"}) {
        const QString r = QString::fromLatin1(root);
        if (mountPoint == r || mountPoint.startsWith(r + QLatin1Char('/'))) {
            // The desktop mounts sticks below /run/media.
            return !mountPoint.startsWith(QStringLiteral("/run/media/"));
        }
    }
    return false;
}

// The mount table escapes blanks, tabs, newlines and backslashes as octal.
QString unescape(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

QString readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(f.readAll()).trimmed();
}

bool isPrefixFolder(const QString& mountPoint, const QString& path) {
    if (mountPoint == QLatin1String("/")) {
        return path.startsWith(QLatin1Char('/'));
    }
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

}  // namespace

PosixDrives::PosixDrives(QString mountInfoPath, QString sysRoot)
    : mountInfoPath_(std::move(mountInfoPath)), sysRoot_(std::move(sysRoot)) {}

QList<PosixDrives::Mount> PosixDrives::mounts() const {
    QFile file(mountInfoPath_);
    QList<Mount> result;
    if (!file.open(QIODevice::ReadOnly)) {
        return result;
    }
    QSet<QString> seen;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        const QList<QByteArray> f = line.split(' ');
        const qsizetype dash = f.indexOf("-");
        if (f.size() < 5 || dash < 6 || dash + 2 >= f.size()) {
            continue;
        }
        Mount m{unescape(f[4]), QString::fromLatin1(f[dash + 1]), unescape(f[dash + 2]),
                QString::fromLatin1(f[2])};
        // The root of a container is its system drive; any other overlay is a container's inner layer.
        const bool containerRoot = m.mountPoint == QLatin1String("/");
        if ((!containerRoot && pseudoFileSystems().contains(m.fsType)) || underSystemFolder(m.mountPoint)) {
            continue;
        }
        if (seen.contains(m.mountPoint)) {
            // Mounted over: the later mount is the one that is seen; keep the first place in the order.
            for (Mount& old : result) {
                if (old.mountPoint == m.mountPoint) {
                    old = m;
                }
            }
            continue;
        }
        seen.insert(m.mountPoint);
        result.append(m);
    }
    return result;
}

DriveType PosixDrives::classify(const Mount& m) const {
    static const QSet<QString> network = {
        "nfs", "nfs4", "cifs",      "smb3",           "smbfs", "fuse.sshfs", "9p",
        "afs", "ceph", "glusterfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
    if (network.contains(m.fsType)) {
        return DriveType::Network;
    }
    if (m.fsType == QLatin1String("iso9660") || m.fsType == QLatin1String("udf")) {
        return DriveType::Optical;
    }
    if (m.fsType == QLatin1String("tmpfs")) {
        return DriveType::RamDisk;
    }
    // The block device, and its parent disk when it is a partition.
    const QString devLink = sysRoot_ + QStringLiteral("/dev/block/") + m.device;
    const QString devPath = QFileInfo(devLink).canonicalFilePath();
    const QString name = QFileInfo(devPath).fileName();
    if (name.startsWith(QLatin1String("sr"))) {
        return DriveType::Optical;
    }
    if (name.startsWith(QLatin1String("fd"))) {
        return DriveType::Floppy;
    }
    // Removable: the device or its disk says so, or it sits on the USB or the MMC/SD bus, or it is a disk
    // image (a loop device) that the desktop mounted where it mounts sticks. An internal disk that the
    // desktop mounts below /media stays fixed: it must never be offered, nor emptied, as a stick.
    bool removable = false;
    if (!devPath.isEmpty()) {
        const bool desktopMount = m.mountPoint.startsWith(QLatin1String("/media/")) ||
                                  m.mountPoint.startsWith(QLatin1String("/run/media/"));
        removable = readSmallFile(devPath + QStringLiteral("/removable")) == QLatin1String("1") ||
                    readSmallFile(devPath + QStringLiteral("/../removable")) == QLatin1String("1") ||
                    devPath.contains(QLatin1String("/usb")) || devPath.contains(QLatin1String("/mmc")) ||
                    (name.startsWith(QLatin1String("loop")) && desktopMount);
    }
    if (removable) {
        return DriveType::Removable;
    }
    return devPath.isEmpty() && !m.source.startsWith(QLatin1String("/dev/")) ? DriveType::Unknown
                                                                             : DriveType::Fixed;
}

QList<DriveInfo> PosixDrives::list() const {
    QList<DriveInfo> drives;
    for (const Mount& m : mounts()) {
        drives.append({m.mountPoint, classify(m)});
    }
    return drives;
}

QString PosixDrives::driveOf(const QString& path) const {
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) {
        return {};
    }
    const QString clean = QDir::cleanPath(path);
    QString best;
    for (const Mount& m : mounts()) {
        if (isPrefixFolder(m.mountPoint, clean) && m.mountPoint.size() > best.size()) {
            best = m.mountPoint;
        }
    }
    return best;
}

bool PosixDrives::exists(const QString& drive) const {
    for (const Mount& m : mounts()) {
        if (m.mountPoint == drive) {
            return true;
        }
    }
    return false;
}

bool PosixDrives::ready(const QString& drive) const {
    struct statvfs st {};
    return exists(drive) && ::statvfs(drive.toLocal8Bit().constData(), &st) == 0 &&
           ::access(drive.toLocal8Bit().constData(), R_OK | X_OK) == 0;
}

std::int64_t PosixDrives::bytesAvailable(const QString& drive) const {
    struct statvfs st {};
    if (::statvfs(drive.toLocal8Bit().constData(), &st) != 0) {
        throw FsError::of(errno);
    }
    return std::int64_t(st.f_bavail) * std::int64_t(st.f_frsize);
}

// The UUID under which udev lists the mount's block device in /dev/disk/by-uuid; empty where there is none
// (udev not running, a file system without one).
QString PosixDrives::mediumId(const QString& drive) const {
    for (const Mount& m : mounts()) {
        if (m.mountPoint != drive) {
            continue;
        }
        const QString device =
            QFileInfo(sysRoot_ + QStringLiteral("/dev/block/") + m.device).canonicalFilePath();
        const QString name = QFileInfo(device).fileName();
        if (name.isEmpty()) {
            return {};
        }
        const QDir byUuid(QStringLiteral("/dev/disk/by-uuid"));
        for (const QFileInfo& link :
             byUuid.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (QFileInfo(link.symLinkTarget()).fileName() == name) {
                return link.fileName();
            }
        }
        return {};
    }
    return {};
}

}  // namespace ma
