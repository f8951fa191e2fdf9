// The real platform services on Windows (Win32, wide-character paths throughout).
#pragma once

#include "platform/Services.h"

namespace ma {

// Nothing it writes or deletes follows a reparse point (a symbolic link or a junction): such an entry is
// replaced or removed itself, as a link is on Linux. A folder's identity is its volume's serial number and
// its file index.
class WinFileSystem : public FileSystem {
  public:
    bool fileExists(const QString& path) const override;
    bool folderExists(const QString& path) const override;
    void createFolder(const QString& path) override;
    void copyFile(const QString& from, const QString& to, const CopyProgress& progress = {}) override;
    void rename(const QString& from, const QString& to) override;
    void removeFile(const QString& path) override;
    void removeFolder(const QString& path) override;
    void setNormalAttributes(const QString& path) override;
    void setReadOnly(const QString& path, bool readOnly) override;
    std::int64_t length(const QString& path) const override;
    QDateTime lastModified(const QString& path) const override;
    QStringList listFiles(const QString& folder) const override;
    QStringList listFolders(const QString& folder) const override;
    QString readText(const QString& path) const override;
    void writeText(const QString& path, const QString& text) override;
    void appendText(const QString& path, const QString& text) override;
    QByteArray readBytes(const QString& path) const override;
    QByteArray readStart(const QString& path, std::int64_t bytes) const override;
    void writeBytes(const QString& path, const QByteArray& data, bool privateFile = false) override;
    QString currentDirectory() const override;
    void setCurrentDirectory(const QString& path) override;
    QString createPrivateFolder(const QString& parent, const QString& prefix) override;
    void syncToDisk(const QString& path) override;
    std::optional<FileIdentity> identity(const QString& path) const override;
    QString canonicalPath(const QString& path) const override;

    // For the tests, process-wide: a write that would take a new file past this many bytes fails with
    // ERROR_DISK_FULL, as a full disk makes it fail (nullopt: no limit).
    static void limitNewFiles(std::optional<std::int64_t> bytes);
};

// The per-user settings store of this kind of program: the registry key
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\MEDIKANT\<section>, string values, where Medikant
// writes its own "Baze" values. The secrets ("Kljuc", "SqlGeslo") are kept protected for the user
// (CryptProtectData), never in the clear.
class RegistrySettings : public Settings {
  public:
    // The key below HKEY_CURRENT_USER that holds one subkey per section.
    static QString defaultKey();
    explicit RegistrySettings(QString key = defaultKey());
    QString get(const QString& section, const QString& key, const QString& defaultValue = {}) const override;
    void set(const QString& section, const QString& key, const QString& value) override;
    const QString& key() const { return key_; }

  private:
    QString key_;
};

// The drive letters: removable by GetDriveTypeW, or a disk on the USB bus; "a:" and "b:" are floppies.
class WinDrives : public Drives {
  public:
    WinDrives();
    QList<DriveInfo> list() const override;
    QString driveOf(const QString& path) const override;
    bool exists(const QString& drive) const override;
    bool ready(const QString& drive) const override;
    std::int64_t bytesAvailable(const QString& drive) const override;
    QString mediumId(const QString& drive) const override;
};

// The registry, read only, through the 8-bit functions the About box was written for.
class WinRegistry : public Registry {
  public:
    std::optional<std::uintptr_t> open(std::uint32_t root, const QString& keyName) override;
    bool query(std::uintptr_t key, const QString& valueName, std::uint32_t& type, QByteArray& data,
               int bufferSize) override;
    void close(std::uintptr_t key) override;
};

// Every real service of this platform, owned in one place.
struct RealServices {
    explicit RealServices(const QString& settingsKey = RegistrySettings::defaultKey())
        : settings(settingsKey) {}
    RegistrySettings settings;
    WinDrives drives;
    WinFileSystem fs;
    QtProcessRunner processes;
    QtPrompts prompts;
    SystemClock clock;
    SloveneLocaleFormat locale;
    QtScreen screen;
    WinRegistry registry;
    QtDesktop desktop;
    SystemEventLog eventLog;

    Services services(const QString& programFolder) { return services(programFolder, prompts); }
    // The same, with message boxes of the caller's. The folder is written the system's way (backslashes).
    Services services(const QString& programFolder, Prompts& boxes);
};

using SystemFileSystem = WinFileSystem;

}  // namespace ma
