#include "archive/ArchiveRun.h"

#include <QDir>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <memory>

#include "archive/ArchiverIdentity.h"
#include "archive/ExecCmd.h"
#include "archive/Generations.h"
#include "shared/Log.h"

namespace ma {

std::optional<int> progressPercent(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.size() < 2 || t.size() > 4 || !t.endsWith('%')) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = t.chopped(1).toInt(&ok);
    if (!ok || value < 0 || value > 100 || !std::isdigit(static_cast<unsigned char>(t.at(0)))) {
        return std::nullopt;
    }
    return value;
}

QString sizeInMb(const LocaleFormat& locale, std::int64_t bytes) {
    const auto tenths = static_cast<std::int64_t>(std::nearbyint(double(bytes) / 100000.0));
    if (tenths % 10 == 0) {
        return QString::number(tenths / 10);
    }
    return locale.oneDecimal(double(tenths) / 10.0);
}

ArchiveRun::ArchiveRun(Services& services, const Globals& globals, MainWindowPort& port, const QString& stem)
    : s_(services), g_(globals), port_(port), stem_(stem), packing_(packingKey(services.settings)) {}

QString foreignArchiverRunText() {
    return QStringLiteral("Šifriranje je vklopljeno. ") + foreignArchiverText() +
           QStringLiteral(" Arhiviranje ni mogoče!");
}

bool ArchiveRun::archiverCannotEncrypt() {
    return packing_.encrypted && archiverKind(s_.processes, g_) == ArchiverKind::Foreign;
}

QString ArchiveRun::targetArchive() const {
    return joinPath(port_.targetLocation(), stem_ + QStringLiteral(".rar"));
}
QString ArchiveRun::targetLeftover() const {
    return joinPath(port_.targetLocation(), stem_ + QStringLiteral(".arj"));
}
QString ArchiveRun::newArchive() const {
    return joinPath(g_.programFolder, stem_ + QStringLiteral(".rar"));
}
QString ArchiveRun::programLeftover() const {
    return joinPath(g_.programFolder, stem_ + QStringLiteral(".arj"));
}
QString ArchiveRun::safetyCopyName() const {
    return stem_ + QStringLiteral(" (") + mediumKey() + QStringLiteral(").rar");
}
QString ArchiveRun::safetyCopy() const {
    return joinPath(g_.workFolder(), safetyCopyName());
}

// A medium's id as a name can hold it: letters, digits, '-', '.' and '_' (a location's separators become
// '_').
QString ArchiveRun::mediumKey() const {
    QString key = medium_.isEmpty() ? port_.targetLocation() : medium_;
    for (QChar& c : key) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('.')) {
            c = QLatin1Char('_');
        }
    }
    return key;
}

QString ArchiveRun::freeGenerationName(const QDateTime& made) const {
    for (int sequence = 1;; ++sequence) {
        const QString name = generationName(stem_, made, sequence);
        if (!s_.fs.fileExists(joinPath(port_.targetLocation(), name))) {
            return name;
        }
    }
}

QString ArchiveRun::failureText(const FsError& error) {
    if (error.number == ENODEV) {
        return QStringLiteral("medij ni več dosegljiv (odstranjen ali odklopljen med arhiviranjem)!");
    }
    return error.text();
}
bool ArchiveRun::isZip() const {
    return port_.targetKind() == kTargetZip;
}

void ArchiveRun::resolveDrive() {
    // The target's drive is a drive already (a mount point here): a folder that is no longer one is not taken
    // for the drive that now holds it.
    drive_ = port_.targetDrive();
    if (drive_.isEmpty() || !s_.drives.exists(drive_)) {
        throw FsError::of(ENODEV);
    }
    pinnedMount_ = s_.fs.identity(drive_);
    pinnedFolder_ = s_.fs.identity(port_.targetLocation());
    medium_ = s_.drives.mediumId(drive_);
}

void ArchiveRun::checkPinned() const {
    const auto device = [](const std::optional<FileIdentity>& id) {
        return id ? std::optional<std::uint64_t>(id->device) : std::nullopt;
    };
    const bool same = pinnedMount_ && pinnedFolder_ && s_.drives.exists(drive_) &&
                      device(s_.fs.identity(drive_)) == pinnedMount_->device &&
                      device(s_.fs.identity(port_.targetLocation())) == pinnedFolder_->device;
    if (!same) {
        throw FsError::of(ENODEV);
    }
}

void ArchiveRun::checkpoint() const {
    stopPoint();
    checkPinned();
}

bool ArchiveRun::relativeFolder() const {
    return !isZip() && !QDir::isAbsolutePath(port_.targetLocation());
}

bool ArchiveRun::folderMissing() const {
    return !isZip() && !s_.fs.folderExists(port_.targetLocation());
}

FsError ArchiveRun::causeOf(const FsError& error) const noexcept {
    if (error.number == ENODEV || !pinnedMount_ || !pinnedFolder_) {
        return error;
    }
    try {
        checkPinned();
    } catch (const FsError& gone) {
        return gone;
    } catch (...) {
    }
    return error;
}

bool ArchiveRun::driveReady() const {
    return s_.drives.ready(drive_);
}

QString ArchiveRun::stamp() const {
    const QDateTime now = s_.clock.now();
    return s_.locale.shortDate(now.date()) + QLatin1Char(' ') + s_.locale.longTime(now.time());
}

Command ArchiveRun::withProgress(Command command, const QString& label) {
    command = withKey(command, packing_.key);
    auto shown = std::make_shared<int>(-1);
    command.onOutputLine = [this, label, shown](const QByteArray& line) {
        const std::optional<int> percent = progressPercent(line);
        if (percent && *percent != *shown) {
            *shown = *percent;
            port_.setTextArhiv(label + QLatin1Char(' ') + QString::number(*percent) + QLatin1Char('%'));
        }
    };
    return command;
}

void ArchiveRun::driveNotReady(const QString& title) {
    result_ = RunResult::DriveNotReady;
    const QString pogon = QStringLiteral("Pogon ") + port_.targetDrive();
    port_.writeFailureLog(pogon + QStringLiteral(" ni pripravljen!"));
    if (isZip()) {
        s_.prompts.show(
            BoxKind::Error, title,
            pogon + QStringLiteral(" ni pripravljen! Preverite oznako pogona in vstavite zunanji medij"));
        port_.setText2(
            kCrLf + pogon +
            QStringLiteral(" ni pripravljen! Preverite oznako zunanjega pogona, vstavite zunanji medij "
                           "in pritisnite gumb ARHIVIRAJ"));
        focusField(QStringLiteral("ComboZIP"));
    } else {
        s_.prompts.show(BoxKind::Error, title,
                        pogon + QStringLiteral(" ni pripravljen! Preverite oznako pogona!"));
        port_.setText2(
            kCrLf + pogon +
            QStringLiteral(" ni pripravljen! Preverite oznako pogona in pritisnite gumb ARHIVIRAJ"));
        focusField(QStringLiteral("Text1"));
    }
}

void ArchiveRun::focusField(const QString& name) {
    port_.setFocusTo(name);
    fieldFocused_ = true;
}

void ArchiveRun::reportFailure(const QString& title, const QString& logLine, const QString& boxText) {
    port_.writeFailureLog(logLine);
    s_.prompts.show(BoxKind::Error, title, boxText);
}

void ArchiveRun::ensureWorkFolder() {
    if (!workFolderExists()) {
        s_.fs.createFolder(g_.workFolder());
    }
}

bool ArchiveRun::workFolderExists() const {
    return s_.fs.folderExists(g_.workFolder());
}

bool ArchiveRun::previousOnTarget() const {
    return s_.fs.fileExists(targetArchive());
}

void ArchiveRun::returnWaitingCopy() {
    const QString waiting = safetyCopy();
    if (!s_.fs.fileExists(waiting)) {
        return;
    }
    checkpoint();
    const QString where = QStringLiteral("Prejšnji arhiv, ki je čakal v mapi ") + g_.workFolder();
    try {
        if (!previousOnTarget()) {
            s_.fs.copyFile(waiting, targetArchive());
            s_.fs.removeFile(waiting);
            port_.writeLog(where + QStringLiteral(", je vrnjen na medij."));
        } else if (generations_) {
            const QDateTime made = s_.fs.lastModified(waiting);
            const QString same = joinPath(port_.targetLocation(), generationName(stem_, made));
            if (s_.fs.fileExists(same) && s_.fs.length(same) == s_.fs.length(waiting)) {
                s_.fs.removeFile(waiting);  // it is on the medium already
                return;
            }
            const QString name = freeGenerationName(made);
            s_.fs.copyFile(waiting, joinPath(port_.targetLocation(), name));
            s_.fs.removeFile(waiting);
            port_.writeLog(where + QStringLiteral(", je vrnjen na medij kot ") + name + QLatin1Char('.'));
        }
    } catch (const FsError& error) {
        if (causeOf(error).number == ENODEV) {
            throw causeOf(error);
        }
        port_.writeLog(where + QStringLiteral(", ni bilo mogoče vrniti na medij: ") + failureText(error));
    }
}

QString ArchiveRun::wherePrevious() const {
    if (!previousGeneration_.isEmpty()) {
        return QStringLiteral(" Prejšnji arhiv je ostal na mediju kot ") + previousGeneration_ +
               QLatin1Char('.');
    }
    try {
        // Once the new archive is whole on the target, a copy of the one before it is nobody's concern.
        if (previousOff_ && safetyMade_ && !newOnTarget_ && s_.fs.fileExists(safetyCopy())) {
            return QStringLiteral(" Prejšnji arhiv je shranjen v mapi ") + g_.workFolder() +
                   QStringLiteral(" kot ") + safetyCopyName() + QLatin1Char('.');
        }
    } catch (const FsError&) {
    }
    return {};
}

bool ArchiveRun::makeSafetyCopy() {
    checkpoint();
    s_.fs.removeUnfinishedCopies(g_.workFolder(), safetyCopyName());
    s_.fs.removeUnfinishedCopies(g_.workFolder(),
                                 stem_ + QStringLiteral(".rar"));  // of an older version's copy
    try {
        s_.fs.copyFile(targetArchive(), safetyCopy());
    } catch (const FsError& error) {
        if (causeOf(error).number == ENODEV) {
            throw causeOf(error);  // the medium has gone: the error trap says so
        }
        return false;
    }
    safetyMade_ = s_.fs.fileExists(safetyCopy());
    return safetyMade_;
}

bool ArchiveRun::replaceOnTarget(const Wording& wording, const std::function<void()>& pack) {
    clearTarget();
    pumpEvents(1);
    if (previousOnTarget()) {
        result_ = RunResult::CopyFailed;
        reportFailure(wording.title, wording.deleteFailed, wording.deleteFailed);
        if (isZip()) {
            outcome(wording.deleteFailed +
                    QStringLiteral(" Vstavite drug zunanji medij in pritisnite gumb ARHIVIRAJ!"));
        } else {
            outcome(wording.deleteFailed +
                    QStringLiteral(" Izberite drugo mapo in pritisnite gumb ARHIVIRAJ!"));
            focusField(QStringLiteral("Text1"));
        }
        return false;
    }
    clearProgramFolder();
    port_.setTextArhiv(wording.textArhiv);
    pack();
    pumpEvents(100);
    if (const std::optional<QString> refusal = packingRefused()) {
        result_ = RunResult::DatabaseRefused;
        reportFailure(wording.title, *refusal, *refusal);
        deleteNewArchive();
        restorePrevious();
        outcome(*refusal);
        return false;
    }
    if (!s_.fs.fileExists(newArchive())) {
        result_ = RunResult::PackingFailed;
        reportFailure(wording.title, wording.packFailed, wording.packFailed);
        restorePrevious();
        outcome(wording.packFailed);
        return false;
    }
    // The new archive is read with the key once, as the copy on the target; here only its directory is
    // looked at, so that an archiver that ignored the key fails the run before the target is written.
    if (!closedWithoutTheKey(newArchive())) {
        result_ = RunResult::CopyFailed;
        reportFailure(wording.title, wording.copyFailed, wording.copyFailed);
        deleteNewArchive();
        restorePrevious();
        outcome(wording.copyFailed + QStringLiteral(" Arhiviranje ni mogoče!"));
        return false;
    }
    QString size;
    if (!fits(size) && generations_) {
        makeRoom(size);
    }
    if (!fits(size)) {
        result_ = RunResult::NoSpace;
        // The box keeps the database archive's wording in both runs.
        reportFailure(wording.title, wording.spaceLog,
                      QStringLiteral("Na mediju ni dovolj prostora za shranjevanje arhiva (") + size +
                          QStringLiteral(" Mb)!"));
        deleteNewArchive();
        restorePrevious();
        outcome(wording.spaceText2 + size + QStringLiteral(" Mb)!"));
        return false;
    }
    checkpoint();
    const bool copied = copyToTarget(wording.copying);
    checkpoint();
    if (!copied || !testOnTarget(wording.testing)) {
        result_ = RunResult::CopyFailed;
        reportFailure(wording.title, wording.copyFailed, wording.copyFailed);
        removeFailedCopy();
        deleteNewArchive();
        restorePrevious();
        outcome(wording.copyFailed + QStringLiteral(" Arhiviranje ni mogoče!"));
        return false;
    }
    // The archive on the target is whole; only now may the safety copy go.
    checkPinned();
    return true;
}

void ArchiveRun::clearTarget() {
    checkpoint();
    if (s_.fs.fileExists(targetLeftover())) {
        s_.fs.removeFile(targetLeftover());
    }
    s_.fs.removeUnfinishedCopies(port_.targetLocation(), stem_ + QStringLiteral(".rar"));
    if (s_.fs.fileExists(targetArchive())) {
        try {
            if (generations_ && !safetyMade_) {
                // The previous archive becomes a restore point beside the new one: a rename, no copy.
                const QString name = freeGenerationName(s_.fs.lastModified(targetArchive()));
                s_.fs.rename(targetArchive(), joinPath(port_.targetLocation(), name));
                previousGeneration_ = name;
                previousOff_ = true;
            } else {
                s_.fs.removeFile(targetArchive());
                previousOff_ = safetyMade_;
            }
        } catch (const FsError& error) {
            // A target that refuses to give up the previous archive (a read-only medium) keeps it, and the
            // run then finds it still there; a medium that has gone is the error trap's.
            if (causeOf(error).number == ENODEV) {
                throw;
            }
        }
    }
}

void ArchiveRun::clearProgramFolder() {
    if (s_.fs.fileExists(programLeftover())) {
        s_.fs.removeFile(programLeftover());
    }
    s_.fs.removeUnfinishedCopies(g_.programFolder, stem_ + QStringLiteral(".rar"));
    deleteNewArchive();
}

void ArchiveRun::pumpEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        port_.processEvents();
    }
}

bool ArchiveRun::fits(QString& sizeText) {
    const std::int64_t length = s_.fs.length(newArchive());
    const std::int64_t available = s_.drives.bytesAvailable(drive_);
    sizeText = sizeInMb(s_.locale, length);
    return length <= available;
}

void ArchiveRun::makeRoom(QString& sizeText) {
    const QString location = port_.targetLocation();
    const QList<Generation> archives = listGenerations(s_.fs, location, stem_);
    // Nothing goes for an archive that would not fit even on an empty medium.
    std::int64_t reclaimable = 0;
    for (const Generation& archive : archives) {
        if (generationTime(stem_, archive.name)) {
            reclaimable += s_.fs.length(joinPath(location, archive.name));
        }
    }
    if (s_.fs.length(newArchive()) > s_.drives.bytesAvailable(drive_) + reclaimable) {
        return;
    }
    for (auto it = archives.crbegin(); it != archives.crend() && !fits(sizeText); ++it) {
        if (it->name == previousGeneration_ || !generationTime(stem_, it->name)) {
            continue;
        }
        checkpoint();
        s_.fs.removeFile(joinPath(location, it->name));
        port_.writeLog(QStringLiteral("Arhiv ") + it->name +
                       QStringLiteral(" je odstranjen z medija, ker za novi arhiv ni bilo dovolj prostora."));
    }
    if (fits(sizeText) || previousGeneration_.isEmpty()) {
        return;
    }
    // Not even beside the previous archive: it waits in the working folder until the new one is tested.
    checkpoint();
    ensureWorkFolder();
    s_.fs.removeUnfinishedCopies(g_.workFolder(), safetyCopyName());
    const QString previous = joinPath(location, previousGeneration_);
    s_.fs.copyFile(previous, safetyCopy());
    safetyMade_ = true;
    s_.fs.removeFile(previous);
    previousGeneration_.clear();
    port_.writeLog(QStringLiteral("Na mediju ni prostora za obnovitvene točke: prejšnji arhiv čaka v mapi ") +
                   g_.workFolder() + QStringLiteral(", dokler novi arhiv ni preverjen."));
}

void ArchiveRun::applyRetention() {
    if (!generations_) {
        return;
    }
    const QString location = port_.targetLocation();
    const Retention rule =
        Retention::ofSetting(s_.settings.get(QStringLiteral("Arhiv"), kRetentionSetting, kRetentionDefault));
    for (const QString& name : generationsToRemove(listGenerations(s_.fs, location, stem_), rule)) {
        try {
            checkPinned();
            s_.fs.removeFile(joinPath(location, name));
            port_.writeLog(QStringLiteral("Arhiv ") + name +
                           QStringLiteral(" je odstranjen z medija (hrani ") +
                           s_.settings.get(QStringLiteral("Arhiv"), kRetentionSetting, kRetentionDefault) +
                           QStringLiteral(")."));
        } catch (const FsError& error) {
            // A restore point that stays is no failure: the next run tries again.
            port_.writeLog(QStringLiteral("Arhiva ") + name + QStringLiteral(" ni bilo mogoče odstraniti: ") +
                           failureText(causeOf(error)));
        }
    }
}

bool ArchiveRun::copyToTarget(const QString& label) {
    if (s_.fs.fileExists(newArchive())) {
        int shown = -1;
        try {
            s_.fs.copyFile(newArchive(), targetArchive(), [&](std::int64_t copied, std::int64_t total) {
                stopPoint();  // the unfinished copy is removed on the way out
                const int percent = total > 0 ? int(copied * 100 / total) : 100;
                if (percent != shown) {
                    shown = percent;
                    port_.setTextArhiv(label + QLatin1Char(' ') + QString::number(percent) +
                                       QLatin1Char('%'));
                    port_.processEvents();
                }
            });
        } catch (const FsError& error) {
            // A target that takes no new file (read-only, refused, failing) is a failed copy; a medium that
            // has gone is the error trap's.
            if (causeOf(error).number == ENODEV) {
                throw;
            }
            return false;
        }
    }
    newOnTarget_ = s_.fs.fileExists(targetArchive());
    return newOnTarget_;
}

bool ArchiveRun::testOnTarget(const QString& label) {
    port_.setTextArhiv(label);
    return ExecCmd(s_.processes, withProgress(testCommand(g_, targetArchive()), label)) == 0 &&
           closedWithoutTheKey(targetArchive());
}

bool ArchiveRun::closedWithoutTheKey(const QString& archive) {
    // Without the key, an archive that is encrypted as it must be refuses to open for want of it. That
    // refusal is the answer wanted here, so what the archiver says about it is kept out of the journal; any
    // other answer fails the run, and then what it said goes to the log.
    if (!packing_.encrypted) {
        return true;
    }
    QList<QByteArray> said;
    Command test = testCommand(g_, archive);
    test.onErrorLine = [&said](const QByteArray& line) { said.append(line); };
    if (ExecCmd(s_.processes, test) == kArchiverWrongKey) {
        return true;
    }
    for (const QByteArray& line : said) {
        port_.writeLog(QString::fromLocal8Bit(line));
    }
    return false;
}

void ArchiveRun::removeFailedCopy() {
    // A copy that did not pass the test is no archive: it goes, and the previous one comes back.
    if (newOnTarget_ && s_.fs.fileExists(targetArchive())) {
        s_.fs.removeFile(targetArchive());
    }
    newOnTarget_ = false;
}

void ArchiveRun::deleteNewArchive() {
    if (s_.fs.fileExists(newArchive())) {
        s_.fs.removeFile(newArchive());
    }
}

void ArchiveRun::restorePrevious() {
    if (newOnTarget_) {
        return;
    }
    // A restore point made of the previous archive by this run takes its name back.
    if (!previousGeneration_.isEmpty()) {
        checkPinned();
        s_.fs.rename(joinPath(port_.targetLocation(), previousGeneration_), targetArchive());
        previousGeneration_.clear();
        previousOff_ = false;
        return;
    }
    // Only a safety copy this run made is put back: an older one left in the working folder belongs to
    // another target or another day.
    if (!safetyMade_) {
        return;
    }
    if (s_.fs.fileExists(safetyCopy())) {
        checkPinned();  // a medium that is gone keeps its previous archive in the working folder
        s_.fs.copyFile(safetyCopy(), targetArchive());
        previousOff_ = false;
        safetyMade_ = false;
        s_.fs.removeFile(safetyCopy());
    }
}

void ArchiveRun::cleanUp() {
    finishedAt_ = s_.clock.now();
    deleteNewArchive();
    if (s_.fs.fileExists(safetyCopy())) {
        s_.fs.removeFile(safetyCopy());
    }
}

void ArchiveRun::restoreAfterError() noexcept {
    if (!previousOff_) {
        return;
    }
    try {
        restorePrevious();
    } catch (const FsError&) {
        // The safety copy stays in the working folder; the error already being reported is the one shown.
    }
}

void ArchiveRun::stopped(const QString& interrupted) noexcept {
    result_ = RunResult::Stopped;
    const bool wasOff = previousOff_;
    QString where;
    try {
        removeFailedCopy();
        deleteNewArchive();
        if (wasOff) {
            restorePrevious();
            where = QStringLiteral(" Prejšnji arhiv je vrnjen na medij.");
        } else if (previousOnTarget()) {
            where = QStringLiteral(" Prejšnji arhiv je ostal na mediju.");
        }
    } catch (const FsError&) {
        where = wasOff ? wherePrevious() : QString();
    }
    const QString text = interrupted + where;
    try {
        port_.writeFailureLog(text);
    } catch (const FsError&) {
    }
    outcome(text);
}

}  // namespace ma
