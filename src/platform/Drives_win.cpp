#include "platform/WinPath.h"

#include <winioctl.h>

#include <cstddef>
#include <vector>

#include "platform/Win.h"

namespace ma {

namespace {

// "e:" -> "E:\"
std::wstring rootOf(const QString& drive) {
    return win::wide(drive.left(2).toUpper() + QLatin1Char('\\'));
}

bool isDriveName(const QString& drive) {
    return drive.size() == 2 && drive[1] == QLatin1Char(':') && drive[0].isLetter() &&
           drive[0].unicode() < 128;
}

// A fixed disk that sits on the USB bus (a USB hard disk, or a stick that calls itself fixed).
bool onUsb(const QString& drive) {
    const std::wstring device = L"\\\\.\\" + win::wide(drive.left(2).toUpper());
    win::Handle h(::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
    if (!h.valid()) {
        return false;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    STORAGE_DEVICE_DESCRIPTOR descriptor{};
    DWORD got = 0;
    return ::DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &descriptor,
                             sizeof descriptor, &got, nullptr) &&
           got >= offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof descriptor.BusType &&
           descriptor.BusType == BusTypeUsb;
}

DriveType driveTypeOf(const QString& drive) {
    const QChar letter = drive[0].toLower();
    switch (::GetDriveTypeW(rootOf(drive).c_str())) {
        case DRIVE_REMOVABLE:
            return letter == QLatin1Char('a') || letter == QLatin1Char('b') ? DriveType::Floppy
                                                                            : DriveType::Removable;
        case DRIVE_FIXED:
            return onUsb(drive) ? DriveType::Removable : DriveType::Fixed;
        case DRIVE_REMOTE:
            return DriveType::Network;
        case DRIVE_CDROM:
            return DriveType::Optical;
        case DRIVE_RAMDISK:
            return DriveType::RamDisk;
        default:
            return DriveType::Unknown;
    }
}

}  // namespace

WinDrives::WinDrives() {
    // A drive without a medium is answered with an error, never with the system's "insert a disk" box.
    ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

QList<DriveInfo> WinDrives::list() const {
    const DWORD size = ::GetLogicalDriveStringsW(0, nullptr);
    std::vector<wchar_t> buffer(size + 1, L'\0');
    const DWORD n = ::GetLogicalDriveStringsW(size, buffer.data());
    QList<DriveInfo> drives;
    for (const wchar_t* p = buffer.data(); n > 0 && n <= size && *p != L'\0'; p += wcslen(p) + 1) {
        const QString drive = win::fromWide(p, 2).toLower();
        // A drive whose root is gone (a stick pulled, where the process is still told of its letter) is none.
        if (isDriveName(drive) && ::GetDriveTypeW(rootOf(drive).c_str()) != DRIVE_NO_ROOT_DIR) {
            drives.append(DriveInfo{drive, driveTypeOf(drive)});
        }
    }
    return drives;
}

QString WinDrives::driveOf(const QString& path) const {
    return path.size() >= 2 && isDriveName(path.left(2)) ? path.left(2).toLower() : QString();
}

bool WinDrives::exists(const QString& drive) const {
    if (!isDriveName(drive)) {
        return false;
    }
    const int bit = drive[0].toUpper().unicode() - 'A';
    return (::GetLogicalDrives() & (DWORD(1) << bit)) != 0;
}

// Ready: the drive has a volume and its root folder answers. A process may go on being told of the volume of
// a drive whose medium is gone (Wine keeps what it learnt of a drive for the life of the process); the root
// folder is looked at afresh every time.
bool WinDrives::ready(const QString& drive) const {
    DWORD serial = 0;
    if (!exists(drive) ||
        !::GetVolumeInformationW(rootOf(drive).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(rootOf(drive).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The volume's serial number, as "DIR" shows it (1A2B-3C4D): it tells one stick in e: from the next.
QString WinDrives::mediumId(const QString& drive) const {
    if (!isDriveName(drive.left(2))) {
        return {};
    }
    DWORD serial = 0;
    if (!::GetVolumeInformationW(rootOf(drive).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
        return {};
    }
    return QStringLiteral("%1-%2")
        .arg(serial >> 16, 4, 16, QLatin1Char('0'))
        .arg(serial & 0xffff, 4, 16, QLatin1Char('0'))
        .toUpper();
}

std::int64_t WinDrives::bytesAvailable(const QString& drive) const {
    ULARGE_INTEGER available{};
    if (!isDriveName(drive.left(2))) {
        win::fail(ERROR_INVALID_DRIVE);
    }
    if (!::GetDiskFreeSpaceExW(rootOf(drive).c_str(), &available, nullptr, nullptr)) {
        win::failLast();
    }
    return std::int64_t(available.QuadPart);
}

}  // namespace ma
