/*
 * Gives read-only registry access through the 8-bit functions, handing keys out as integers that
 * hold HKEY handles, and bundles the owned real services into Services. A key comes from open, is
 * passed to query, and is released by close.
 */
#include "platform/Win.h"
#include "platform/WinPath.h"

namespace ma {

std::optional<std::uintptr_t> WinRegistry::open(std::uint32_t root, const QString& keyName) {
    HKEY key = nullptr;
    // root carries a predefined HKEY's value as an integer.
    const HKEY rootKey = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(root));
    if (::RegOpenKeyExA(rootKey, keyName.toLocal8Bit().constData(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return reinterpret_cast<std::uintptr_t>(key);
}

bool WinRegistry::query(std::uintptr_t key, const QString& valueName, std::uint32_t& type, QByteArray& data,
                        int bufferSize) {
    data = QByteArray(bufferSize, '\0');
    DWORD valueType = 0;
    DWORD size = DWORD(bufferSize);
    if (::RegQueryValueExA(reinterpret_cast<HKEY>(key), valueName.toLocal8Bit().constData(), nullptr,
                           &valueType, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        data.clear();
        return false;
    }
    // size now holds the bytes the value actually filled, so the rest of the bufferSize-long
    // buffer is dropped.
    data.truncate(qsizetype(size));
    type = valueType;
    return true;
}

void WinRegistry::close(std::uintptr_t key) {
    ::RegCloseKey(reinterpret_cast<HKEY>(key));
}

Services RealServices::services(const QString& programFolder, Prompts& boxes) {
    QString folder = programFolder;
    folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return Services{settings, drives, fs, processes, boxes, clock, locale, screen, registry, desktop, folder};
}

}  // namespace ma
