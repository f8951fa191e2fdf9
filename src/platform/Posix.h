// The real platform services on Linux and other POSIX systems.
#pragma once

#include "platform/Platform.h"

class QProcess;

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

// Runs a child without a shell; while it runs the window repaints but takes no input.
class QtProcessRunner : public ProcessRunner {
  public:
    int run(const Command& command) override;
};

// Makes a child end with the utility, however the utility ends.
void tieToUtility(QProcess& process);

// QMessageBox with the Slovene standard buttons.
class QtPrompts : public Prompts {
  public:
    Answer show(BoxKind kind, const QString& title, const QString& text) override;
};

class SystemClock : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The Slovene forms of a Slovene practice's system: 16.03.2011, 14:05:09, 12,3.
class SloveneLocaleFormat : public LocaleFormat {
  public:
    QString shortDate(const QDate& date) const override;
    QString longTime(const QTime& time) const override;
    QString generalDateTime(const QDateTime& dateTime) const override;
    QString oneDecimal(double value) const override;
};

class QtScreen : public Screen {
  public:
    double twipsPerPixelX() const override;
    double twipsPerPixelY() const override;
    double widthTwips() const override;
    double heightTwips() const override;
};

// No registry on this platform: every key fails to open.
class EmptyRegistry : public Registry {
  public:
    std::optional<std::uintptr_t> open(std::uint32_t, const QString&) override { return std::nullopt; }
    bool query(std::uintptr_t, const QString&, std::uint32_t&, QByteArray&, int) override { return false; }
    void close(std::uintptr_t) override {}
};

class QtDesktop : public Desktop {
  public:
    bool openDocument(const QString& path) override;
    bool startProgram(const QString& path) override;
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

    Services services(const QString& programFolder) { return services(programFolder, prompts); }
    // The same, with message boxes of the caller's (a benchmark answers them itself).
    Services services(const QString& programFolder, Prompts& boxes) {
        return Services{settings, drives, fs,       processes, boxes,        clock,
                        locale,   screen, registry, desktop,   programFolder};
    }
};

// Held for the life of the process, so that one program folder is served by one running utility. The
// system lets go of it when the process ends, however it ends: a killed process leaves nothing that blocks.
class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Takes the lock on the file, creating it when missing (never through a link). False when another
    // process holds it; throws FsError when the file cannot be opened.
    bool acquire(const QString& path);

  private:
    int fd_ = -1;
};

// count bytes from the system's cryptographically secure source of randomness (getrandom). Throws FsError
// when the system cannot give them.
QByteArray systemRandomBytes(int count);

// Loads Qt's own Slovene translation for the texts Qt itself shows (context menus of text fields and such).
void loadSloveneTranslation();

}  // namespace ma
