// The real platform services on Linux and other POSIX systems.
#pragma once

#include "platform/Services.h"

namespace ma {

class PosixFileSystem : public FileSystem {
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
};

// Settings in one INI file, groups [Arhiv] and [Baze]. Values are plain text in both directions:
// no quoting, no escapes, no lists. Keys are matched without regard to case, as the registry does.
struct IniFile;
class IniSettings : public Settings {
  public:
    // The file is read and written through the given file system (the real one when none is given).
    explicit IniSettings(QString path, FileSystem* fs = nullptr);
    // $XDG_CONFIG_HOME/MEDIKANT/MEDIKANT.ini (default ~/.config).
    static QString defaultPath();
    QString get(const QString& section, const QString& key, const QString& defaultValue = {}) const override;
    void set(const QString& section, const QString& key, const QString& value) override;
    const QString& path() const { return path_; }

  private:
    std::optional<QByteArray> load() const;
    void write(IniFile& file, bool isNew);
    QString path_;
    PosixFileSystem ownFs_;
    FileSystem* fs_;
};

// Drives from the mount table and sysfs. The paths are parameters so that tests can give their own tables.
class PosixDrives : public Drives {
  public:
    explicit PosixDrives(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                         QString sysRoot = QStringLiteral("/sys"));
    QList<DriveInfo> list() const override;
    QString driveOf(const QString& path) const override;
    bool exists(const QString& drive) const override;
    bool ready(const QString& drive) const override;
    std::int64_t bytesAvailable(const QString& drive) const override;
    QString mediumId(const QString& drive) const override;

    // One entry of the mount table, after the pseudo file systems are left out.
    struct Mount {
        QString mountPoint;
        QString fsType;
        QString source;
        QString device;  // major:minor
    };
    QList<Mount> mounts() const;
    DriveType classify(const Mount& mount) const;

  private:
    QString mountInfoPath_;
    QString sysRoot_;
};

// No registry on this platform: every key fails to open.
class EmptyRegistry : public Registry {
  public:
    std::optional<std::uintptr_t> open(std::uint32_t, const QString&) override { return std::nullopt; }
    bool query(std::uintptr_t, const QString&, std::uint32_t&, QByteArray&, int) override { return false; }
    void close(std::uintptr_t) override {}
};

// Every real service of this platform, owned in one place.
struct RealServices {
    explicit RealServices(const QString& settingsPath = IniSettings::defaultPath())
        : settings(settingsPath) {}
    IniSettings settings;
    PosixDrives drives;
    PosixFileSystem fs;
    QtProcessRunner processes;
    QtPrompts prompts;
    SystemClock clock;
    SloveneLocaleFormat locale;
    QtScreen screen;
    EmptyRegistry registry;
    QtDesktop desktop;
    SystemEventLog eventLog;

    Services services(const QString& programFolder) { return services(programFolder, prompts); }
    // The same, with message boxes of the caller's (a benchmark answers them itself).
    Services services(const QString& programFolder, Prompts& boxes) {
        return Services{settings, drives, fs,       processes, boxes,        clock,
                        locale,   screen, registry, desktop,   programFolder};
    }
};

using SystemFileSystem = PosixFileSystem;

}  // namespace ma
