/*
 * Test doubles and fixtures for settings, drives, the file system, processes, message boxes, the
 * registry and the main window, plus an Installation that builds program and database folders
 * under a temporary root and hands its doubles out together as Services. FaultyFileSystem wraps a
 * real file system: each call is first recorded with forward slashes, then may be failed by a
 * fault callback, and otherwise runs on the real one. The scripted doubles pop answers from the
 * front of their queues and fall back to a fixed answer when a queue is empty. ScriptedPrompts and
 * RecordingPort can both append lines to a shared sequence list, so one list shows the order of
 * boxes, texts and log lines across them.
 */
#include "Doubles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <algorithm>

#include "archive/Commands.h"
#include "shared/Log.h"

namespace ma::test {

// A non-empty MA_PROGRAM_DIR environment variable wins; an unset or empty one falls back to the
// folder compiled in as MA_TEST_PROGRAM_DIR.
QString programDir() {
    const QString dir = qEnvironmentVariable("MA_PROGRAM_DIR");
    return dir.isEmpty() ? QStringLiteral(MA_TEST_PROGRAM_DIR) : dir;
}

QString archiverIn(const QString& folder) {
    return folder + '/' + archiverName();
}

// Converts native separators to '/', so recorded paths compare the same way on every platform.
QString slashes(const QString& path) {
    return QDir::fromNativeSeparators(path);
}

QStringList slashes(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) {
        result.append(slashes(path));
    }
    return result;
}

// The static local is initialised by the lambda on the first call only, so later calls reuse the
// answer. The probe makes a folder holding a file, links to it, and counts the link as good only
// if the file can be reached through the link.
bool folderLinksLeadToTheirFolder() {
    static const bool lead = [] {
        QTemporaryDir dir;
        writeFile(dir.path() + "/mapa/datoteka", "x");
        return makeLink(dir.path() + "/mapa", dir.path() + "/povezava") &&
               QFileInfo(dir.path() + "/povezava/datoteka").isFile();
    }();
    return lead;
}

QByteArray accessDatabase(const QByteArray& body, int version) {
    // Version 0 uses 2048-byte pages, every other version 4096.
    const int page = version == 0x00 ? 2048 : 4096;
    QByteArray file(page, '\0');
    file[1] = 0x01;
    // Fifteen bytes at offset 4 are replaced by a fifteen-character text, so the size of the page
    // does not change.
    file.replace(4, 15, version >= 0x02 ? "Standard ACE DB" : "Standard Jet DB");
    file[0x14] = char(version);
    file += body;
    // Pads to at least two pages. Example: version 1 with a 100-byte body gives 4196 bytes, padded
    // with 3996 zeros to 8192; a body longer than one page is left unpadded.
    if (file.size() < 2 * page) {
        file += QByteArray(2 * page - file.size(), '\0');
    }
    return file;
}

// Parent folders are created first. A failed open or a short write ends the test process through
// qFatal instead of returning.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString readAndClose(std::FILE* file) {
    // Rewinds first so that text written earlier through the same stream is read from its start.
    // The stream is closed afterwards and must not be used again.
    std::rewind(file);
    QByteArray all;
    char buffer[4096];
    for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        all.append(buffer, qsizetype(n));
    }
    std::fclose(file);
    return QString::fromLocal8Bit(all);
}

// ---------------------------------------------------------------- settings
namespace {
QString settingsKey(const QString& section, const QString& key) {
    // Upper-cased, so that section and key are matched without regard to case.
    return (section + '/' + key).toUpper();
}
}  // namespace

// Linear scan. Example: a value stored as "Baze/MDB" is found by get("baze", "mdb"). The first
// match in the map's order wins.
QString MemorySettings::get(const QString& section, const QString& key, const QString& defaultValue) const {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().toUpper() == settingsKey(section, key)) {
            return it.value();
        }
    }
    return defaultValue;
}

void MemorySettings::set(const QString& section, const QString& key, const QString& value) {
    // Counts every call, including ones that store the value already held.
    ++writes;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // An existing key is matched without regard to case and keeps its stored spelling; only a
        // new key is inserted as spelled here.
        if (it.key().toUpper() == settingsKey(section, key)) {
            it.value() = value;
            return;
        }
    }
    values.insert(section + '/' + key, value);
}

// ---------------------------------------------------------------- drives
QList<DriveInfo> FakeDrives::list() const {
    QList<DriveInfo> result;
    for (const Drive& d : drives) {
        // Only name and type are reported; readiness, space and medium are not.
        result.append({d.name, d.type});
    }
    return result;
}

// Only paths starting with '/' can lie on a drive. Of the drives that equal the path or prefix it
// followed by '/', the longest name wins, so a drive nested in another is chosen for paths inside
// it. Example: "/r/media/usb/a" matches both "/r" and "/r/media/usb" and gives the latter; "/rx"
// does not match "/r". No match gives an empty string.
QString FakeDrives::driveOf(const QString& path) const {
    if (!path.startsWith('/')) {
        return {};
    }
    QString best;
    for (const Drive& d : drives) {
        const bool inside = path == d.name || path.startsWith(d.name.endsWith('/') ? d.name : d.name + '/');
        if (inside && d.name.size() > best.size()) {
            best = d.name;
        }
    }
    return best;
}

bool FakeDrives::exists(const QString& drive) const {
    return std::any_of(drives.cbegin(), drives.cend(), [&](const Drive& d) { return d.name == drive; });
}

// An unknown drive counts as not ready.
bool FakeDrives::ready(const QString& drive) const {
    return std::any_of(drives.cbegin(), drives.cend(),
                       [&](const Drive& d) { return d.name == drive && d.ready; });
}

std::int64_t FakeDrives::bytesAvailable(const QString& drive) const {
    for (const Drive& d : drives) {
        if (d.name == drive) {
            // A freeSpace callback takes precedence over a fixed value; with neither, the drive
            // reports 2^40 bytes.
            if (d.freeSpace) {
                return d.freeSpace();
            }
            return d.bytesAvailable.value_or(std::int64_t(1) << 40);
        }
    }
    // An unknown drive throws FsError with number 2 instead of returning a size.
    throw FsError{2, QStringLiteral("No such drive")};
}

QString FakeDrives::mediumId(const QString& drive) const {
    for (const Drive& d : drives) {
        if (d.name == drive) {
            return d.mediumId;
        }
    }
    return {};
}

// A new drive starts ready with no fixed space. The returned reference points into the list and
// may be invalidated by a later add.
FakeDrives::Drive& FakeDrives::add(const QString& name, DriveType type) {
    drives.append(Drive{name, type, true, std::nullopt, {}, {}});
    return drives.last();
}

// Returns nullptr for an unknown name; the pointer has the same validity limit as add's reference.
FakeDrives::Drive* FakeDrives::find(const QString& name) {
    for (Drive& d : drives) {
        if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- file system
void FaultyFileSystem::enter(const QString& op, const QString& path, const QString& path2,
                             bool mutates) const {
    // Recorded with forward slashes, whatever the system's separator: the tests compare them with theirs.
    const Call call{op, slashes(path), slashes(path2), mutates};
    // Recorded before the fault is consulted, so a call that is made to fail still appears in the
    // record.
    calls_.append(call);
    if (fault) {
        // An error thrown here stops the call before the real file system is touched.
        if (std::optional<FsError> error = fault(call)) {
            throw *error;
        }
    }
}

// Replaces any earlier fault. The counter sits behind a shared_ptr because the lambda's captures
// are const and copies of fault must share one count. Only calls matching op and suffix are
// counted (an empty suffix matches every path). With nth 2, the first matching call passes, the
// second throws and later ones pass.
void FaultyFileSystem::failOn(const QString& op, const QString& pathSuffix, int nth, int number) {
    auto seen = std::make_shared<int>(0);
    fault = [=](const Call& call) -> std::optional<FsError> {
        if (call.op == op && (pathSuffix.isEmpty() || call.path.endsWith(pathSuffix)) && ++*seen == nth) {
            return FsError{number, QStringLiteral("Injected failure")};
        }
        return std::nullopt;
    };
}

void FaultyFileSystem::failHalfway(const QString& op, const QString& pathSuffix, std::int64_t bytes) {
    // Keeps a single setting; a later call replaces it.
    halfway = Halfway{op, pathSuffix, bytes};
}

// Returns a limit only when op matches and either path, in forward slashes, ends with the suffix.
// Only copyFile, writeText and writeBytes ask for one; they hold it in a local until the real call
// returns.
std::unique_ptr<FileSizeLimit> FaultyFileSystem::limitFor(const QString& op, const QString& path,
                                                          const QString& path2) const {
    if (!halfway || halfway->op != op ||
        !(slashes(path).endsWith(halfway->pathSuffix) || slashes(path2).endsWith(halfway->pathSuffix))) {
        return nullptr;
    }
    return std::make_unique<FileSizeLimit>(halfway->bytes);
}

QList<FaultyFileSystem::Call> FaultyFileSystem::mutatingCalls() const {
    QList<Call> result;
    std::copy_if(calls_.cbegin(), calls_.cend(), std::back_inserter(result),
                 [](const Call& c) { return c.mutates; });
    return result;
}

// Each override records its call, then delegates to the wrapped file system; writes pass mutates
// true, reads and syncToDisk do not.
bool FaultyFileSystem::fileExists(const QString& path) const {
    enter("fileExists", path);
    return real.fileExists(path);
}
bool FaultyFileSystem::folderExists(const QString& path) const {
    enter("folderExists", path);
    return real.folderExists(path);
}
void FaultyFileSystem::createFolder(const QString& path) {
    enter("createFolder", path, {}, true);
    real.createFolder(path);
}
void FaultyFileSystem::copyFile(const QString& from, const QString& to, const CopyProgress& progress) {
    enter("copyFile", from, to, true);
    const auto limit = limitFor("copyFile", from, to);
    real.copyFile(from, to, progress);
}
void FaultyFileSystem::rename(const QString& from, const QString& to) {
    enter("rename", from, to, true);
    real.rename(from, to);
}
void FaultyFileSystem::removeFile(const QString& path) {
    enter("removeFile", path, {}, true);
    real.removeFile(path);
}
void FaultyFileSystem::removeFolder(const QString& path) {
    enter("removeFolder", path, {}, true);
    real.removeFolder(path);
}
void FaultyFileSystem::setNormalAttributes(const QString& path) {
    enter("setNormalAttributes", path, {}, true);
    real.setNormalAttributes(path);
}
void FaultyFileSystem::setReadOnly(const QString& path, bool readOnly) {
    enter("setReadOnly", path, {}, true);
    real.setReadOnly(path, readOnly);
}
std::int64_t FaultyFileSystem::length(const QString& path) const {
    enter("length", path);
    return real.length(path);
}
QDateTime FaultyFileSystem::lastModified(const QString& path) const {
    enter("lastModified", path);
    return real.lastModified(path);
}
QStringList FaultyFileSystem::listFiles(const QString& folder) const {
    enter("listFiles", folder);
    return real.listFiles(folder);
}
QStringList FaultyFileSystem::listFolders(const QString& folder) const {
    enter("listFolders", folder);
    return real.listFolders(folder);
}
QString FaultyFileSystem::readText(const QString& path) const {
    enter("readText", path);
    return real.readText(path);
}
void FaultyFileSystem::writeText(const QString& path, const QString& text) {
    enter("writeText", path, {}, true);
    const auto limit = limitFor("writeText", path, {});
    real.writeText(path, text);
}
void FaultyFileSystem::appendText(const QString& path, const QString& text) {
    enter("appendText", path, {}, true);
    real.appendText(path, text);
}
QByteArray FaultyFileSystem::readBytes(const QString& path) const {
    enter("readBytes", path);
    return real.readBytes(path);
}
QByteArray FaultyFileSystem::readStart(const QString& path, std::int64_t bytes) const {
    enter("readStart", path);
    return real.readStart(path, bytes);
}
void FaultyFileSystem::writeBytes(const QString& path, const QByteArray& data, bool privateFile) {
    enter("writeBytes", path, {}, true);
    const auto limit = limitFor("writeBytes", path, {});
    real.writeBytes(path, data, privateFile);
}
QByteArray FaultyFileSystem::readPart(const QString& path, std::int64_t offset, std::int64_t length) const {
    enter("readPart", path);
    return real.readPart(path, offset, length);
}
void FaultyFileSystem::appendBytes(const QString& path, const QByteArray& data) {
    enter("appendBytes", path, {}, true);
    real.appendBytes(path, data);
}
QString FaultyFileSystem::createPrivateFolder(const QString& parent, const QString& prefix) {
    enter("createPrivateFolder", parent, prefix, true);
    return real.createPrivateFolder(parent, prefix);
}
void FaultyFileSystem::syncToDisk(const QString& path) {
    enter("syncToDisk", path);
    real.syncToDisk(path);
}
std::optional<FileIdentity> FaultyFileSystem::identity(const QString& path) const {
    enter("identity", path);
    // identityHook receives the slash form of the path and the real result, and may return a
    // different identity.
    const std::optional<FileIdentity> id = real.identity(path);
    return identityHook ? identityHook(slashes(path), id) : id;
}
QString FaultyFileSystem::canonicalPath(const QString& path) const {
    enter("canonicalPath", path);
    return real.canonicalPath(path);
}
QString FaultyFileSystem::currentDirectory() const {
    enter("currentDirectory", {});
    // A fake directory, once set, is returned instead of the process's current directory;
    // Installation sets it to the program folder.
    return fakeCurrentDirectory.isEmpty() ? real.currentDirectory() : fakeCurrentDirectory;
}
void FaultyFileSystem::setCurrentDirectory(const QString& path) {
    enter("setCurrentDirectory", path);
    // The existence check goes to the wrapped file system directly, so it is not recorded as a
    // call of its own, and the process's real current directory never changes.
    if (!real.folderExists(path)) {
        throw FsError{2, QStringLiteral("No such file or directory")};
    }
    fakeCurrentDirectory = path;
}

// ---------------------------------------------------------------- processes
int RecordingRunner::run(const Command& command) {
    // Every command is recorded, even one answered by the hook. A status from the hook replaces
    // the real run; nullopt lets the real one run.
    commands.append(command);
    if (hook) {
        if (std::optional<int> status = hook(command)) {
            return *status;
        }
    }
    return real.run(command);
}

// ---------------------------------------------------------------- message boxes
Answer ScriptedPrompts::show(BoxKind kind, const QString& title, const QString& text) {
    const Box box{kind, title, text};
    boxes.append(box);
    if (sequence != nullptr) {
        // The letter is chosen by kind's integer value, giving lines such as
        // "box|<letter>|title|text".
        static const char* const kinds = "EIQPW";
        *sequence << QStringLiteral("box|") + QLatin1Char(kinds[int(kind)]) + '|' + title + '|' + text;
    }
    if (onShow) {
        onShow(box);
    }
    // Only question boxes use the script; every other kind answers Ok and leaves the queue
    // untouched.
    if (kind != BoxKind::Question) {
        return Answer::Ok;
    }
    if (script.empty()) {
        return defaultAnswer;
    }
    const Answer a = script.front();
    script.pop_front();
    return a;
}

void ScriptedPrompts::answer(std::initializer_list<Answer> answers) {
    // Answers are queued behind those from earlier calls.
    script.insert(script.end(), answers.begin(), answers.end());
}

// ---------------------------------------------------------------- registry
std::optional<std::uintptr_t> FakeRegistry::open(std::uint32_t root, const QString& keyName) {
    // The key path is the root in hex, a backslash and the key name: root 0x10 with "A\B" gives
    // "10\A\B". Only keys present exactly as written can be opened.
    const QString path = QString::number(root, 16) + '\\' + keyName;
    if (!keys.contains(path)) {
        return std::nullopt;
    }
    // Each open gets a new handle number; openKeys counts handles not yet closed.
    handles_.insert(next_, path);
    ++openKeys;
    return next_++;
}

bool FakeRegistry::query(std::uintptr_t key, const QString& valueName, std::uint32_t& type, QByteArray& data,
                         int bufferSize) {
    const auto values = keys.value(handles_.value(key));
    if (!values.contains(valueName)) {
        return false;
    }
    const Value& v = values.value(valueName);
    // A value larger than bufferSize is refused like a missing one: 6 bytes of data with
    // bufferSize 4 returns false. On failure, type and data are left unchanged.
    if (v.data.size() > bufferSize) {
        return false;
    }
    type = v.type;
    data = v.data;
    return true;
}

void FakeRegistry::close(std::uintptr_t key) {
    // Only a handle still open lowers the count, so closing twice or closing an unknown handle
    // leaves it unchanged.
    if (handles_.remove(key) > 0) {
        --openKeys;
    }
}

// ---------------------------------------------------------------- installation
Installation::Installation(bool withArchiver) {
    programFolder = root.path() + "/Medikant";
    databaseFolder = root.path() + "/Baza";
    QDir().mkpath(programFolder);
    QDir().mkpath(databaseFolder);
    if (withArchiver) {
        const QString built = archiverIn(programDir());
        const QString rar = archiverIn(programFolder);
        // Without a built archiver, a shell script that exits with status 1 stands in its place;
        // either file is then made executable for its owner.
        if (QFile::exists(built)) {
            QFile::copy(built, rar);
        } else {
            writeFile(rar, "#!/bin/sh\nexit 1\n");
        }
        QFile::setPermissions(rar, QFile::permissions(rar) | QFile::ExeOwner);
    }
    // The database folder is stored under "Baze/MDB", which get finds whatever the case of the
    // lookup.
    settings.values.insert("Baze/MDB", databaseFolder);
    // Every folder under the root lies on one ready hard-disk drive.
    drives.add(root.path(), DriveType::Fixed);
    fs.fakeCurrentDirectory = programFolder;
}

Services Installation::services() {
    return Services{settings, drives, fs,       processes, prompts,      clock,
                    locale,   screen, registry, desktop,   programFolder};
}

// Only the two folders and baza are set; every other field keeps its default.
Globals Installation::globals(const QString& baza) const {
    Globals g;
    g.programFolder = programFolder;
    g.databaseFolder = databaseFolder;
    g.baza = baza;
    return g;
}

// The folder lies under the root, and driveOf picks the longest matching drive, so paths inside it
// resolve to this removable drive rather than the root's fixed one.
QString Installation::addRemovable(const QString& label) {
    const QString name = root.path() + "/media/" + label;
    QDir().mkpath(name);
    drives.add(name, DriveType::Removable);
    return name;
}

void Installation::writeDatabase(const QByteArray& content, bool lockFile) {
    writeFile(databaseFolder + "/medikant.mdb", content);
    if (lockFile) {
        // The lock file is written beside the database, under the same base name.
        writeFile(databaseFolder + "/medikant.ldb", "lock");
    }
}

QStringList Installation::logLines() const {
    QString text = QString::fromLocal8Bit(readFile(programFolder + "/arhiv/logfile.mdk"));
    // Lines end in CRLF. A trailing CRLF leaves an empty last element, which is dropped; a missing
    // log reads as empty and gives an empty list.
    QStringList lines = text.split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// ---------------------------------------------------------------- main window recorder
void RecordingPort::showGeslo() {
    ++gesloShown;
    // When the script is empty, the password field is set to "EXIT".
    if (gesloScript.empty()) {
        geslo = QStringLiteral("EXIT");
        return;
    }
    geslo = gesloScript.front();
    gesloScript.pop_front();
}

std::optional<int> RecordingPort::chooseArchive(const QList<ArchiveChoice>& archives) {
    offered.append(archives);
    // When the script is empty, the first archive is chosen; a negative scripted choice means no
    // choice at all.
    if (choiceScript.empty()) {
        return 0;
    }
    const int choice = choiceScript.front();
    choiceScript.pop_front();
    return choice < 0 ? std::nullopt : std::optional<int>(choice);
}

std::optional<QString> RecordingPort::askArchiveKey() {
    ++keyAsked;
    if (keyScript.empty()) {
        return std::nullopt;
    }
    // The typed text is returned as it stands; reading it as a key is left to the caller.
    const QString typed = keyScript.front();
    keyScript.pop_front();
    return typed;
}

void RecordingPort::setText2(const QString& text) {
    text2Value = text;
    text2History.append(text);
    if (sequence != nullptr) {
        *sequence << QStringLiteral("text2|") + text2Value;
    }
}

void RecordingPort::appendText2(const QString& text) {
    text2Value += text;
    // History records the whole text after each append, not the appended piece, and the sequence
    // line carries the whole text too.
    text2History.append(text2Value);
    if (sequence != nullptr) {
        *sequence << QStringLiteral("text2|") + text2Value;
    }
}

void RecordingPort::setUraEnabled(bool enabled) {
    ura = enabled;
    uraHistory.append(enabled);
}

void RecordingPort::writeLog(const QString& text) {
    log.append(text);
    if (sequence != nullptr) {
        *sequence << QStringLiteral("log|") + text;
    }
    // Besides being recorded, the text is passed to ma::writeLog with the port's fs_ and globals_,
    // so the log file is written as well.
    ma::writeLog(fs_, globals_, text);
}

}  // namespace ma::test
