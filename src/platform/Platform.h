// The platform services: the only way the utility touches the operating system.
// Each service has one real implementation (see the *_posix.cpp files) and a test double in tests/support.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace ma {

// A failed file operation: the number and text an error trap shows.
struct FsError {
    int number = 0;
    QString description;

    // The error of a system error number (errno), with the system's text for it.
    static FsError of(int number);
    // The error as the messages show it: its number, " - " and its text.
    QString text() const;
};

// ---------------------------------------------------------------- names of this system
// The separator that joins the parts of a path ('\\' on Windows, '/' elsewhere).
QChar pathSeparator();
// The file name of a program of the program folder: "rar.exe" on Windows, "rar" elsewhere.
QString programFileName(const QString& name);
// The drive the system starts from, as the drive list names it ("c:" on Windows, "/" elsewhere).
QString systemDriveName();
// The utility's own command, as a person types it: "medikant-arhiv" here, "MedikantArhiv" on Windows (where
// the console twin MedikantArhiv.com answers it in a console, and MedikantArhiv.exe is the program file).
QString utilityCommand();
// Whether the system's print dialog writes a PDF file by itself, with no printer installed: Qt's own dialog
// does; Windows' dialog offers nothing where no printer is installed.
bool printDialogPrintsToPdf();

// ---------------------------------------------------------------- settings
// Per-user settings of application "MEDIKANT", sections "Arhiv" and "Baze". Values are plain strings.
class Settings {
  public:
    virtual ~Settings() = default;
    virtual QString get(const QString& section, const QString& key,
                        const QString& defaultValue = {}) const = 0;
    // Throws FsError when the value cannot be stored; the settings are then left as they were.
    virtual void set(const QString& section, const QString& key, const QString& value) = 0;
};

// ---------------------------------------------------------------- drives
enum class DriveType { Unknown, Removable, Fixed, Network, Optical, RamDisk, Floppy };

struct DriveInfo {
    QString name;  // as the drive list shows it: a mount point here ("/media/ana/USB"), "e:" on Windows
    DriveType type = DriveType::Unknown;
};

class Drives {
  public:
    virtual ~Drives() = default;
    // Every drive in the system's order. Pseudo file systems are never listed.
    virtual QList<DriveInfo> list() const = 0;
    // The drive a path lies on, whether the path exists or not; empty for an empty or relative path.
    virtual QString driveOf(const QString& path) const = 0;
    virtual bool exists(const QString& drive) const = 0;
    // A medium is present and readable.
    virtual bool ready(const QString& drive) const = 0;
    // Bytes available to the user; throws FsError when the drive cannot be asked.
    virtual std::int64_t bytesAvailable(const QString& drive) const = 0;
    // What tells this medium from another one in the same drive (a stick from the next stick in the same
    // port): the volume's serial number or its file system's UUID; empty when the system cannot say.
    virtual QString mediumId(const QString& drive) const = 0;

    std::optional<DriveType> typeOf(const QString& drive) const {
        for (const DriveInfo& d : list()) {
            if (d.name == drive) {
                return d.type;
            }
        }
        return std::nullopt;
    }
};

// ---------------------------------------------------------------- file system
// Where a file or folder lives: its device and its number on that device (links followed).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How far a copy has got: bytes copied so far of all. Called after each piece of a few megabytes has
// reached the disk.
using CopyProgress = std::function<void(std::int64_t copied, std::int64_t total)>;

// Every failure throws FsError. Paths are absolute or relative to the current directory.
// Nothing that writes or deletes follows a link: a link is replaced or removed itself.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual bool fileExists(const QString& path) const = 0;    // a file (or a link), not a folder
    virtual bool folderExists(const QString& path) const = 0;  // a folder (a link to one counts)
    // One level: the parent must exist. Fails when the folder (or a file of that name) exists.
    virtual void createFolder(const QString& path) = 0;
    // Copies a file, replacing a file of the target name (read-only too). The copy is written under a new
    // temporary name beside the target, forced to disk and renamed over it, and the folder is forced to disk:
    // when it returns, the copy is whole and durable; when it fails, no partial file is left.
    virtual void copyFile(const QString& from, const QString& to, const CopyProgress& progress = {}) = 0;
    // Renames or moves a file; fails when the new name is taken. The folders are forced to disk.
    virtual void rename(const QString& from, const QString& to) = 0;
    // Deletes a file (read-only too) or a link (never what it points at).
    virtual void removeFile(const QString& path) = 0;
    // Deletes an empty folder.
    virtual void removeFolder(const QString& path) = 0;
    // Clears the read-only (and on Windows the hidden and system) attributes.
    virtual void setNormalAttributes(const QString& path) = 0;
    virtual void setReadOnly(const QString& path, bool readOnly) = 0;
    virtual std::int64_t length(const QString& path) const = 0;
    virtual QDateTime lastModified(const QString& path) const = 0;
    // Names (not paths) of the entries of a folder, hidden and system ones too, without "." and "..".
    // listFiles: everything that is not a folder, links to folders included; listFolders: real folders only.
    virtual QStringList listFiles(const QString& folder) const = 0;
    virtual QStringList listFolders(const QString& folder) const = 0;
    // Whole-file 8-bit text in the system's encoding; appendText creates the file when missing.
    virtual QString readText(const QString& path) const = 0;
    virtual void writeText(const QString& path, const QString& text) = 0;
    virtual void appendText(const QString& path, const QString& text) = 0;
    // Whole files as bytes. writeBytes replaces the file the way copyFile does (temporary name, forced to
    // disk, renamed). A private file is the user's alone whatever its mode was before; otherwise a file that
    // is replaced keeps its mode and a new one gets the usual one.
    virtual QByteArray readBytes(const QString& path) const = 0;
    // The first `bytes` bytes of a file (fewer when it is shorter).
    virtual QByteArray readStart(const QString& path, std::int64_t bytes) const = 0;
    virtual void writeBytes(const QString& path, const QByteArray& data, bool privateFile = false) = 0;
    // Up to `length` bytes of a file from `offset` (fewer at its end), for files too large to read whole.
    virtual QByteArray readPart(const QString& path, std::int64_t offset, std::int64_t length) const;
    // Appends bytes to a file, creating it the user's alone when missing; syncToDisk forces it to disk.
    virtual void appendBytes(const QString& path, const QByteArray& data);
    virtual QString currentDirectory() const = 0;
    virtual void setCurrentDirectory(const QString& path) = 0;
    // A new folder inside parent that only the user can enter, under a fresh name; returns its path.
    virtual QString createPrivateFolder(const QString& parent, const QString& prefix) = 0;
    // Forces a file's data, or a folder's entries, to disk.
    virtual void syncToDisk(const QString& path) = 0;

    // The identity of an existing file or folder; nullopt when it cannot be reached.
    virtual std::optional<FileIdentity> identity(const QString& path) const = 0;
    // The absolute path with links, "." and ".." resolved as far as it exists, the rest appended cleaned.
    virtual QString canonicalPath(const QString& path) const = 0;

    // Whether two names denote one folder: the same text in any letter case, the same canonical path in any
    // letter case, or the same device and inode.
    bool sameFolder(const QString& a, const QString& b) const;
    // Whether a folder lies inside another one or is that one, compared the same way.
    bool folderWithin(const QString& inner, const QString& outer) const;

    // Whether an entry of a folder is what a copy or rewrite of `name` (copyFile, writeBytes, the archiver's
    // own replace) writes before it is whole: "." + name + "." + six letters or digits.
    static bool isUnfinishedCopy(const QString& entry, const QString& name);
    // Deletes what such copies of `name` left in `folder` when they were cut short (a stick pulled, the power
    // gone, a process killed): hidden, and as large as the archive, they would take a stick's space for good.
    void removeUnfinishedCopies(const QString& folder, const QString& name);
};

// ---------------------------------------------------------------- processes
struct Command {
    QString program;  // a path, or a bare name looked up on the program search path
    QStringList arguments;
    QString workingDirectory;            // empty: the utility's own
    QMap<QString, QString> environment;  // added to the utility's own environment
    // Each line the child writes on its standard output, as it comes (without the line end). When not set,
    // the output goes where the utility's own goes.
    std::function<void(const QByteArray& line)> onOutputLine;
    // The same for the child's standard error: when not set, it goes where the utility's own goes.
    std::function<void(const QByteArray& line)> onErrorLine;
    // Written to the child's standard input, which is then closed: the one way a secret reaches a child,
    // through a pipe that it alone holds. A child without input finds its standard input at its end.
    QByteArray input;
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs one program without a shell and waits until it ends, with no time-out.
    // Never throws; returns the child's exit status when it ran and ended (0: success), kNotRun when it could
    // not start or did not end by itself (a crash, a signal), kStopped when the utility was asked to stop
    // (stopRequested) while the child ran: the child was then stopped and waited for.
    virtual int run(const Command& command) = 0;
    static constexpr int kNotRun = -1;
    static constexpr int kStopped = -2;
};

// ---------------------------------------------------------------- stop requests
// A stop from outside (SIGTERM, SIGINT, SIGHUP; a logoff or shutdown) never ends the process by itself:
// it is noted, the run under way fails its current step and runs its error path, and the utility ends
// once the run has ended. Installed once, at start-up.
void installStopHandlers();
// Whether a stop was requested.
bool stopRequested();
// Notes a stop as the handlers do (for a logoff that the window learns of, and for tests); tests take it
// back with clearStopRequest.
void requestStop();
void clearStopRequest();

// ---------------------------------------------------------------- keys
// What the system itself says of a key press the window receives: whether it repeats a key held down (true)
// or is a press of its own (false), for the key by its native virtual key code. Nothing where the system does
// not say more than Qt's own mark (Linux: Qt's mark is the X server's). On Windows, Qt keeps a record of its
// own, which a release that never reached it (the box it went to was gone) leaves stale: the next press of
// the key is then marked as a repeat; the system's flag of the press ("the key was down before") is not.
// watchKeyRepeats() starts noting the presses, once, with the application. take: the press is the one the
// window now handles (its note is used up); otherwise the next note is only looked at.
void watchKeyRepeats();
std::optional<bool> systemKeyRepeat(std::uint32_t nativeVirtualKey, bool take);

// ---------------------------------------------------------------- process hardening
// Keeps what the process holds (the archive key, the SQL password) out of core dumps and away from other
// processes of the user. Called at start-up, before a secret is read.
void protectProcessMemory();

// ---------------------------------------------------------------- message boxes
enum class BoxKind { Error, Information, Question, Plain, Warning };
enum class Answer { Ok, Yes, No };

class Prompts {
  public:
    virtual ~Prompts() = default;
    // A modal box. Error, Information, Warning and Plain boxes have an OK button (Plain has no icon);
    // a Question has Yes and No, Yes the default, and no icon.
    virtual Answer show(BoxKind kind, const QString& title, const QString& text) = 0;
};

// ---------------------------------------------------------------- time and locale
class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// How the system's locale writes dates, times and numbers (the Slovene forms: 16.03.2011, 14:05:09).
class LocaleFormat {
  public:
    virtual ~LocaleFormat() = default;
    virtual QString shortDate(const QDate& date) const = 0;
    virtual QString longTime(const QTime& time) const = 0;
    // The general date-time form: the short date, a blank and the long time; its first ten characters are
    // the date.
    virtual QString generalDateTime(const QDateTime& dateTime) const = 0;
    // A number with one decimal, in the locale's form ("12,3").
    virtual QString oneDecimal(double value) const = 0;
};

// ---------------------------------------------------------------- screen
class Screen {
  public:
    virtual ~Screen() = default;
    virtual double twipsPerPixelX() const = 0;
    virtual double twipsPerPixelY() const = 0;
    virtual double widthTwips() const = 0;
    virtual double heightTwips() const = 0;
};

// ---------------------------------------------------------------- read-only registry
// Windows' registry, read only. Elsewhere it has no keys.
class Registry {
  public:
    static constexpr std::uint32_t kLocalMachine = 0x80000002u;
    static constexpr std::uint32_t kString = 1;
    static constexpr std::uint32_t kDword = 4;

    virtual ~Registry() = default;
    // Opens a key; nullopt on failure.
    virtual std::optional<std::uintptr_t> open(std::uint32_t root, const QString& keyName) = 0;
    // Reads a value into at most bufferSize bytes; false on failure.
    virtual bool query(std::uintptr_t key, const QString& valueName, std::uint32_t& type, QByteArray& data,
                       int bufferSize) = 0;
    virtual void close(std::uintptr_t key) = 0;
};

// ---------------------------------------------------------------- desktop
class Desktop {
  public:
    virtual ~Desktop() = default;
    // Opens a document (the help page) with the desktop's program for it.
    virtual bool openDocument(const QString& path) = 0;
    // Starts a program with a normal, focused window, without waiting.
    virtual bool startProgram(const QString& path) = 0;
};

// ---------------------------------------------------------------- system event log
// Where the system's monitoring tools look for how an unattended run ended: on Windows the Application event
// log (source "Medikant Arhiv", registered by the installer); elsewhere the journal reads the run's standard
// error, so nothing is written here.
enum class EventKind { Information, Warning, Error };

class EventLog {
  public:
    virtual ~EventLog() = default;
    // One entry. Never throws; false when the system refused it.
    virtual bool report(EventKind kind, int eventId, const QString& text) = 0;
};

// ---------------------------------------------------------------- the bundle
struct Services {
    Settings& settings;
    Drives& drives;
    FileSystem& fs;
    ProcessRunner& processes;
    Prompts& prompts;
    Clock& clock;
    LocaleFormat& locale;
    Screen& screen;
    Registry& registry;
    Desktop& desktop;
    QString programFolder;  // the utility's own folder, without a trailing separator
};

}  // namespace ma
