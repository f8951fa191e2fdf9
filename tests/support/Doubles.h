// Test doubles for the platform services, and a recorder of the main window for operations.
#pragma once

#include <QDir>
#include <QList>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "platform/Real.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma::test {

// The folder of the built utility and the stand-in archiver.
QString programDir();
// The archiver in a folder, with forward slashes: "<folder>/rar" (rar.exe on Windows).
QString archiverIn(const QString& folder);
// Paths as the tests write them, with forward slashes (the utility joins names with the system's separator).
QString slashes(const QString& path);
QStringList slashes(const QStringList& paths);
// A file as Access writes its database: page 0 with the signature ("Standard Jet DB", or "Standard ACE DB"
// for versions from 0x02) and the version byte (0x00: Jet 3, 2048-byte pages; 0x01-0x06: 4096-byte pages),
// then the body, padded to two pages at least. What every fixture that stands for a database holds.
QByteArray accessDatabase(const QByteArray& body = QByteArray(4096, 'm'), int version = 0x01);

// Writes a file of the given content, creating its folder.
void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// All that was written to a temporary file (std::tmpfile) as local 8-bit text; the file is closed.
QString readAndClose(std::FILE* file);

// A symbolic link at linkPath to target, as the system makes one (on Windows a file or a folder link, by what
// the target is). False when the system refused.
bool makeLink(const QString& target, const QString& linkPath);
// A file or folder name as this system allows it: on Windows the characters it forbids in names (here the
// double quote) become single quotes; elsewhere the name as it is.
QString allowedName(const QString& name);
// Whether a link to a folder leads into that folder here: Wine makes folder links that do not.
bool folderLinksLeadToTheirFolder();

// While it lives, no file of this process may grow beyond the given size: a write past it fails with EFBIG
// (the signal it would raise is ignored meanwhile; on Windows the real file system fails the write with
// ERROR_DISK_FULL). A full disk where it really happens: halfway through a copy, in the real file system,
// whoever runs the tests.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::int64_t bytes);
    ~FileSizeLimit();
    // Whether the programs this process starts meanwhile are held to the limit too (not on Windows).
    static bool reachesChildren();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uint64_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// ---------------------------------------------------------------- settings
class MemorySettings : public Settings {
  public:
    QString get(const QString& section, const QString& key, const QString& defaultValue = {}) const override;
    void set(const QString& section, const QString& key, const QString& value) override;
    // "Section/KEY" -> value, keys as written (compared without regard to case).
    QMap<QString, QString> values;
    int writes = 0;
};

// ---------------------------------------------------------------- drives
// Drives backed by folders: each drive's name is a folder (usually in a temp folder).
class FakeDrives : public Drives {
  public:
    struct Drive {
        QString name;
        DriveType type = DriveType::Removable;
        bool ready = true;
        std::optional<std::int64_t> bytesAvailable;  // default: plenty
        QString mediumId;  // the volume's serial or UUID; empty: the system cannot say
        // When set, the free space is computed anew at each call (a medium whose space the run's own files
        // use).
        std::function<std::int64_t()> freeSpace;
    };
    QList<DriveInfo> list() const override;
    QString driveOf(const QString& path) const override;
    bool exists(const QString& drive) const override;
    bool ready(const QString& drive) const override;
    std::int64_t bytesAvailable(const QString& drive) const override;
    QString mediumId(const QString& drive) const override;

    Drive& add(const QString& name, DriveType type = DriveType::Removable);
    Drive* find(const QString& name);
    QList<Drive> drives;
};

// ---------------------------------------------------------------- file system
// The real file system, with every call recorded and any call made to fail on request.
class FaultyFileSystem : public FileSystem {
  public:
    struct Call {
        QString op;
        QString path;
        QString path2;
        bool mutates = false;
    };
    // Decides whether a call fails: return an error to throw it instead of doing the call.
    using Fault = std::function<std::optional<FsError>(const Call&)>;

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
    QByteArray readPart(const QString& path, std::int64_t offset, std::int64_t length) const override;
    void appendBytes(const QString& path, const QByteArray& data) override;
    QString currentDirectory() const override;
    void setCurrentDirectory(const QString& path) override;
    QString createPrivateFolder(const QString& parent, const QString& prefix) override;
    void syncToDisk(const QString& path) override;
    std::optional<FileIdentity> identity(const QString& path) const override;
    QString canonicalPath(const QString& path) const override;

    // Fails the nth (1-based) call of op whose path ends with pathSuffix (empty: any path).
    void failOn(const QString& op, const QString& pathSuffix = {}, int nth = 1, int number = 5);
    // Lets the real operation run but fails it halfway: a call of op whose path ends with pathSuffix may
    // write no file beyond the given size (EFBIG past it), so a copy stops after part of it was written.
    void failHalfway(const QString& op, const QString& pathSuffix, std::int64_t bytes);
    // Records of the calls; mutating ones are those that change the disk.
    QList<Call> calls() const { return calls_; }
    QList<Call> mutatingCalls() const;
    void clearCalls() { calls_.clear(); }
    // The current directory as the utility sees it, kept here so that tests do not move the process.
    // Empty: the real one.
    QString fakeCurrentDirectory;

    Fault fault;
    struct Halfway {
        QString op;
        QString pathSuffix;
        std::int64_t bytes = 0;
    };
    std::optional<Halfway> halfway;
    // Changes what identity() reports, e.g. another file system in place of a drive that was pulled.
    std::function<std::optional<FileIdentity>(const QString& path, std::optional<FileIdentity> real)>
        identityHook;
    SystemFileSystem real;

  private:
    void enter(const QString& op, const QString& path, const QString& path2 = {}, bool mutates = false) const;
    // The size limit of a halfway failure for this call, when one applies.
    std::unique_ptr<FileSizeLimit> limitFor(const QString& op, const QString& path,
                                            const QString& path2) const;
    mutable QList<Call> calls_;
};

// ---------------------------------------------------------------- processes
// Runs the real programs (the stand-in archiver) and records every command; a hook may replace a run.
class RecordingRunner : public ProcessRunner {
  public:
    int run(const Command& command) override;
    QList<Command> commands;
    std::function<std::optional<int>(const Command&)> hook;  // returns a status to skip the real run
    QtProcessRunner real;
};

// ---------------------------------------------------------------- message boxes
class ScriptedPrompts : public Prompts {
  public:
    struct Box {
        BoxKind kind;
        QString title;
        QString text;
    };
    Answer show(BoxKind kind, const QString& title, const QString& text) override;
    // Answers for the next questions, in order; a question beyond the script is answered with defaultAnswer.
    void answer(std::initializer_list<Answer> answers);
    std::deque<Answer> script;
    Answer defaultAnswer = Answer::Yes;
    QList<Box> boxes;
    std::function<void(const Box&)> onShow;
    // When set, each box is also noted there as "box|K|title|text" (K: E, I, Q or P), in one sequence with
    // the log lines and Text2 of a RecordingPort that notes into the same list.
    QStringList* sequence = nullptr;
};

// ---------------------------------------------------------------- the rest
class FixedClock : public Clock {
  public:
    QDateTime now() const override { return time; }
    QDateTime time = QDateTime(QDate(2026, 12, 12), QTime(10, 30, 15));
};

class FakeScreen : public Screen {
  public:
    double twipsPerPixelX() const override { return tx; }
    double twipsPerPixelY() const override { return ty; }
    double widthTwips() const override { return widthPx * tx; }
    double heightTwips() const override { return heightPx * ty; }
    double tx = 15, ty = 15, widthPx = 640, heightPx = 480;
};

class FakeRegistry : public Registry {
  public:
    struct Value {
        std::uint32_t type;
        QByteArray data;
    };
    std::optional<std::uintptr_t> open(std::uint32_t root, const QString& keyName) override;
    bool query(std::uintptr_t key, const QString& valueName, std::uint32_t& type, QByteArray& data,
               int bufferSize) override;
    void close(std::uintptr_t key) override;
    // "root\key" -> value name -> value
    QMap<QString, QMap<QString, Value>> keys;
    int openKeys = 0;

  private:
    QMap<std::uintptr_t, QString> handles_;
    std::uintptr_t next_ = 1;
};

class RecordingDesktop : public Desktop {
  public:
    bool openDocument(const QString& path) override {
        documents.append(path);
        return true;
    }
    bool startProgram(const QString& path) override {
        programs.append(path);
        return true;
    }
    QStringList documents, programs;
};

// ---------------------------------------------------------------- a whole installation
// A temp folder laid out as an installation: program folder (with the stand-in archiver when asked), a
// database folder, and the doubles of every service bundled.
struct Installation {
    explicit Installation(bool withArchiver = true);
    QTemporaryDir root;
    QString programFolder;
    QString databaseFolder;

    MemorySettings settings;
    FakeDrives drives;
    FaultyFileSystem fs;
    RecordingRunner processes;
    ScriptedPrompts prompts;
    FixedClock clock;
    SloveneLocaleFormat locale;
    FakeScreen screen;
    FakeRegistry registry;
    RecordingDesktop desktop;
    Services services();

    // Globals as start-up sets them for this installation.
    Globals globals(const QString& baza = kBazaAccess) const;
    // Adds a removable drive backed by a new folder under the root; returns its name.
    QString addRemovable(const QString& label = QStringLiteral("USB"));
    // A hard-disk drive that holds the root, so that any folder in it lies on a ready drive.
    QString fixedDrive() const { return root.path(); }
    // Writes medikant.mdb (and medikant.ldb) into the database folder.
    void writeDatabase(const QByteArray& content = accessDatabase(), bool lockFile = false);
    QStringList logLines() const;
};

// ---------------------------------------------------------------- main window recorder
class RecordingPort : public MainWindowPort {
  public:
    RecordingPort(FileSystem& fs, const Globals& globals) : fs_(fs), globals_(globals) {}

    QString targetKind() const override { return kind; }
    QString targetLocation() const override { return location; }
    QString targetDrive() const override { return drive; }
    QString navodila() const override { return navodilaText; }
    QString vrniGeslo() const override { return geslo; }
    void setVrniGeslo(const QString& value) override { geslo = value; }
    void showGeslo() override;
    // The keys typed into the key dialog, one per showing; cancelled when the script runs out.
    std::optional<QString> askArchiveKey() override;
    std::deque<QString> keyScript;
    // The restore points offered, one list per showing; the choices made, one per showing (the newest, as
    // Enter takes it, when the script runs out; a negative one cancels).
    std::optional<int> chooseArchive(const QList<ArchiveChoice>& archives) override;
    QList<QList<ArchiveChoice>> offered;
    std::deque<int> choiceScript;
    int keyAsked = 0;
    QString text2() const override { return text2Value; }
    void setText2(const QString& text) override;
    void appendText2(const QString& text) override;
    void setTextArhiv(const QString& text) override { textArhiv.append(text); }
    void setFocusTo(const QString& controlName) override { focus.append(controlName); }
    bool uraEnabled() const override { return ura; }
    void setUraEnabled(bool enabled) override;
    void setBusy(bool busy) override { busyNow = busy; }
    void processEvents() override { ++eventRounds; }
    void uraTimer() override { ++statusPasses; }
    void writeLog(const QString& text) override;

    QString kind = kTargetZip;
    QString location;
    QString drive;
    QString navodilaText = QStringLiteral("\r\nNAVODILA");
    QString geslo;
    // Codes the password dialog hands back, one per showing; "EXIT" when the script runs out.
    std::deque<QString> gesloScript;
    int gesloShown = 0;
    QString text2Value;
    QStringList text2History;
    QStringList textArhiv;
    QStringList focus;
    QStringList log;
    bool ura = true;
    QList<bool> uraHistory;
    bool busyNow = false;
    int eventRounds = 0;
    int statusPasses = 0;
    // When set, each log line and each new text of Text2 is also noted there ("log|text", "text2|text").
    QStringList* sequence = nullptr;

  private:
    FileSystem& fs_;
    const Globals& globals_;
};

}  // namespace ma::test

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
