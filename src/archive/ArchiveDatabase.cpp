/*
 * Runs "Arhiviraj" for the database on top of ArchiveRun. run() claims the status timer and runs
 * steps() under a catch that turns stops and file errors into their own endings. steps() checks
 * the target, database, key and archiver, then asks before touching anything, and makes a safety
 * copy when the old archive would be overwritten. It then has replaceOnTarget pack, copy and test
 * the archive, and afterwards stores the target and sizes in the settings. packDatabase and
 * judgePacked fill backups_, doubt_ and the two byte counts, which the later steps and the next
 * run's comparison read.
 */
#include "archive/ArchiveDatabase.h"

#include "archive/Commands.h"
#include "archive/DatabaseCheck.h"
#include "archive/ExecCmd.h"
#include "archive/Generations.h"
#include "archive/SqlBackup.h"
#include "shared/Log.h"

namespace ma {

namespace {
const QString kTitle = QStringLiteral("Arhiviranje");
const QString kChooseAnother = QStringLiteral("Izberite drugo lokacijo za arhiviranje!");
const QString kInterrupted = QStringLiteral("Arhiviranje prekinjeno, ker je bil program zaustavljen!");
}  // namespace

// The stem "arhiv" names every file this run handles: arhiv.rar on the target and in the program
// folder, arhiv.arj as a leftover, and "arhiv (medium).rar" as the safety copy.
ArchiveDatabase::ArchiveDatabase(Services& services, const Globals& globals, MainWindowPort& port)
    : ArchiveRun(services, globals, port, QStringLiteral("arhiv")) {}

// A disabled status timer means another operation holds the window, so nothing is touched and
// NotStarted is returned. Otherwise the timer is switched off for the whole run.
RunResult ArchiveDatabase::run() {
    if (!port_.uraEnabled()) {
        return RunResult::NotStarted;
    }
    port_.setUraEnabled(false);
    port_.setText2(kCrLf + QStringLiteral("Arhiviranje baze podatkov"));
    try {
        steps();
    } catch (const RunStopped&) {
        stopped(kInterrupted);
    } catch (const FsError& error) {
        // A file error that arrives after a stop request counts as a stop, so the previous archive
        // is put back and reported as interrupted rather than as a failure.
        if (stopRequested()) {
            stopped(kInterrupted);
        } else {
            trap(error);
        }
    }
    return result_;
}

void ArchiveDatabase::steps() {
    // Restore points are kept unless the retention setting is the single-archive kind; this must
    // be decided before returnWaitingCopy and the overwrite question read it.
    keepGenerations(
        !Retention::ofSetting(s_.settings.get(QStringLiteral("Arhiv"), kRetentionSetting, kRetentionDefault))
             .single);
    // The drive is resolved only for an absolute folder, but the log line below is still written
    // for a relative one so that the refusal has its heading. A drive that is missing here throws
    // ENODEV, which reaches trap().
    const bool relative = relativeFolder();
    if (!relative) {
        resolveDrive();
    }
    const QString location = port_.targetLocation();
    port_.writeLog(QStringLiteral("Izdelava arhiva ") + stamp() + QStringLiteral(" na ") +
                   port_.targetKind() + QLatin1Char(' ') + location);
    if (relative) {
        const QString text = QStringLiteral("Mapa ") + location +
                             QStringLiteral(" ni podana s celotno potjo! Arhiviranje ni mogoče!");
        result_ = RunResult::Refused;
        fail(text, text, text + kCrLf + kCrLf + kChooseAnother);
        focusField(QStringLiteral("Text1"));
        return;
    }
    if (!driveReady()) {
        driveNotReady(kTitle);
        return;
    }
    // The database file, header and folder checks apply only to Access; SQL Server's backup is
    // judged after packing, through packingRefused and judgePacked.
    if (g_.baza == kBazaAccess) {
        if (!s_.fs.fileExists(joinPath(g_.databaseFolder, QStringLiteral("medikant.mdb")))) {
            const QString text = QStringLiteral("Ne najdem baze podatkov! Arhiviranje ni mogoče!");
            result_ = RunResult::Refused;
            fail(QStringLiteral("Ne najdem baze podatkov!"), text, text);
            return;
        }
        if (databaseRefused()) {
            return;
        }
        if (s_.fs.sameFolder(g_.databaseFolder, location)) {
            const QString text =
                QStringLiteral("Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!");
            result_ = RunResult::Refused;
            fail(text + QStringLiteral(" Arhiviranje ni mogoče!"), text,
                 text + kCrLf + kCrLf + kChooseAnother);
            return;
        }
    }
    // This check applies to both database kinds, because the working folder holds the safety copy
    // and is emptied of it in cleanUp.
    if (s_.fs.sameFolder(location, g_.workFolder())) {
        const QString text = QStringLiteral("Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!");
        result_ = RunResult::Refused;
        fail(text + QStringLiteral(" Arhiviranje ni mogoče!"), text, text + kCrLf + kCrLf + kChooseAnother);
        return;
    }
    if (folderMissing()) {
        driveNotReady(kTitle);
        return;
    }
    if (keyMissing()) {
        result_ = RunResult::Refused;
        fail(kKeyMissingText, kKeyMissingText, kKeyMissingText);
        return;
    }
    if (archiverCannotEncrypt()) {
        const QString text = foreignArchiverRunText();
        result_ = RunResult::Refused;
        fail(text, text, text);
        return;
    }
    // Everything before this question only reads; the work folder, the waiting copy and the target
    // are changed only after it.
    if (!ask(QStringLiteral("Ali želite arhivirati podatke?"))) {
        port_.writeLog(QStringLiteral("Uporabnik preklical arhiviranje!"));
        declined();
        return;
    }
    port_.setBusy(true);
    ensureWorkFolder();
    returnWaitingCopy();
    // With restore points the previous archive stays on the target as one: nothing is lost, nothing asked.
    if (previousOnTarget() && !keepsGenerations()) {
        if (!workFolderExists()) {
            const QString text = QStringLiteral("Napaka pri izdelavi pomožne mape! Arhiviranje ni mogoče!");
            result_ = RunResult::CopyFailed;
            fail(QStringLiteral("Napaka pri izdelavi pomožne mape!"), text, text);
            return;
        }
        // The question shows only the first ten characters of the locale's general date-time of
        // the archive's last modification.
        const QString date = s_.locale.generalDateTime(s_.fs.lastModified(targetArchive())).left(10);
        if (!ask(QStringLiteral("Ali želite prepisati arhiv z dne ") + date)) {
            declined();
            return;
        }
        // makeSafetyCopy throws rather than returning false when the medium has gone, so that case
        // ends in trap().
        if (!makeSafetyCopy()) {
            const QString text = QStringLiteral("Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!");
            result_ = RunResult::CopyFailed;
            fail(QStringLiteral("Napaka pri varnostnem kopiranju!"), text, text);
            return;
        }
    }
    const Wording wording{kTitle,
                          QStringLiteral("Napaka pri brisanju starega arhiva!"),
                          QStringLiteral("Izdelava arhiva"),
                          QStringLiteral("Napaka pri kompresiranju arhiva!"),
                          QStringLiteral("Na mediju ni dovolj prostora za shranjevanje arhiva!"),
                          QStringLiteral("Na mediju ni dovolj prostora za shranjevanje arhiva ("),
                          QStringLiteral("Napaka pri izdelavi arhiva!"),
                          QStringLiteral("Preverjanje arhiva"),
                          QStringLiteral("Kopiranje arhiva")};
    const auto pack = [this, label = wording.textArhiv] {
        packDatabase(label);
        judgePacked();
    };
    // replaceOnTarget has already set result_, reported the failure and put the previous archive
    // back when it returns false.
    if (!replaceOnTarget(wording, pack)) {
        return;
    }
    cleanUp();
    // A database that looked unlike the last one lets no restore point go: someone looks first.
    if (!doubt_) {
        applyRetention();
    }
    // All three settings are written in one try block, so a failure part-way can leave LOKACIJA
    // updated while the sizes are not.
    std::optional<FsError> settingsError;
    try {
        s_.settings.set(QStringLiteral("Arhiv"), QStringLiteral("LOKACIJA"), port_.targetKind());
        s_.settings.set(QStringLiteral("Arhiv"), isZip() ? kTargetZip : kTargetDisk, location);
        // The sizes are stored even when doubt_ is set, so the next run's comparison is measured
        // against this archive.
        LastArchived::write(s_.settings, databaseBytes_, archiveBytes_);
    } catch (const FsError& error) {
        settingsError = error;
    }
    if (settingsError) {
        // The archive is in place and tested; only the note of where it went could not be kept.
        const QString text = QStringLiteral("Arhiv je izdelan, nastavitev pa ni bilo mogoče shraniti: ") +
                             settingsError->text();
        port_.writeLog(text);
        s_.prompts.show(BoxKind::Error, kTitle, text);
    } else if (doubt_) {
        const QString text = doubtfulDatabaseText(*doubt_);
        result_ = RunResult::Doubtful;
        port_.writeFailureLog(text);
        s_.prompts.show(BoxKind::Warning, kTitle, text);
        outcome(text);
        port_.uraTimer();
        port_.setFocusTo(QStringLiteral("Command1"));
        return;
    } else {
        port_.writeLog(QStringLiteral("Arhiv uspešno zaključen!"));
        s_.prompts.show(BoxKind::Information, kTitle, QStringLiteral("Arhiviranje uspešno zaključeno"));
    }
    // The settings-failure path also arrives here, because its archive is whole and tested; the
    // doubtful path has already returned with its own text.
    outcome(QStringLiteral("Arhiviranje baze uspešno zaključeno"));
    port_.uraTimer();
    port_.setFocusTo(QStringLiteral("Command1"));
}

// The SQL path keeps the returned BackupFiles, whose refusal, bytes and doubt are read later. The
// Access path ignores the archiver's exit code: a missing arhiv.rar is what replaceOnTarget
// reports as a packing failure.
void ArchiveDatabase::packDatabase(const QString& label) {
    if (g_.baza == kBazaSql) {
        backups_ =
            SqlBackup(s_, g_).run([this, label](Command command) { return withProgress(command, label); });
        return;
    }
    // The lock file's presence changes the pack command, which presumably deals with a database
    // that is still open.
    const bool lockFile = s_.fs.fileExists(joinPath(g_.databaseFolder, QStringLiteral("medikant.ldb")));
    ExecCmd(s_.processes, withProgress(accessPackCommand(g_, lockFile), label));
}

bool ArchiveDatabase::databaseRefused() {
    const QString database = joinPath(g_.databaseFolder, QStringLiteral("medikant.mdb"));
    // Only the first kDatabaseHeadBytes and the file's total length are judged.
    if (looksLikeAccessDatabase(s_.fs.readStart(database, kDatabaseHeadBytes), s_.fs.length(database))) {
        return false;
    }
    const QString text = accessRefusalText();
    result_ = RunResult::DatabaseRefused;
    fail(text, text, text);
    return true;
}

void ArchiveDatabase::judgePacked() {
    // With no new archive, the sizes and doubt stay as they were and replaceOnTarget reports the
    // failed packing.
    if (!s_.fs.fileExists(newArchive())) {
        return;
    }
    archiveBytes_ = s_.fs.length(newArchive());
    databaseBytes_ = g_.baza == kBazaSql
                         ? backups_.bytes
                         : s_.fs.length(joinPath(g_.databaseFolder, QStringLiteral("medikant.mdb")));
    // A doubt from SQL Server's backup takes precedence; otherwise the sizes are compared with
    // those stored by the last successful run.
    doubt_ = backups_.doubt ? backups_.doubt
                            : unlikeTheLast(LastArchived::read(s_.settings), databaseBytes_, archiveBytes_);
}

// outcome replaces Text2 instead of appending to it, unlike the RIP run, which adds below.
void ArchiveDatabase::fail(const QString& logLine, const QString& boxText, const QString& text2) {
    reportFailure(kTitle, logLine, boxText);
    outcome(text2);
}

void ArchiveDatabase::outcome(const QString& text) {
    port_.setText2(kCrLf + text);
}

bool ArchiveDatabase::ask(const QString& question) {
    // Anything but an explicit No goes on, as the box's default button does.
    return s_.prompts.show(BoxKind::Question, kTitle, question) != Answer::No;
}

void ArchiveDatabase::declined() {
    result_ = RunResult::Declined;
    port_.setText2(port_.navodila());
}

// Only a previous archive that this run took off the target is restored; the text names a medium
// that has gone instead of the raw error and says where the previous archive now is.
void ArchiveDatabase::trap(const FsError& error) {
    result_ = RunResult::ErrorTrap;
    restoreAfterError();
    const QString text =
        QStringLiteral("Napaka pri izdelavi arhiva: ") + failureText(causeOf(error)) + wherePrevious();
    // Writing the log is itself a file operation that may fail as the trap did, and the error box
    // and Text2 must still follow.
    try {
        port_.writeFailureLog(text);
    } catch (const FsError&) {
    }
    s_.prompts.show(BoxKind::Error, kTitle, text);
    port_.setText2(text);
    port_.uraTimer();
    port_.setFocusTo(QStringLiteral("Command1"));
}

}  // namespace ma
