// What the database archive and the RIP archive have in common: the target's drive, the previous archive kept
// aside (as a restore point on the target, or as a safety copy in the working folder named by its medium),
// the new archive packed in the program folder and copied to the target, and the previous archive put back
// whenever the run fails after it has left its place.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "archive/Commands.h"
#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// How a run ended, for whoever runs it without a window: the texts of each ending are the run's own.
enum class RunResult {
    Succeeded,        // the new archive is on the target, forced to disk and tested
    Doubtful,         // so is it, but the database looked unlike the last one archived: no restore point went
    NotStarted,       // another operation was under way
    Declined,         // the user said No
    DriveNotReady,    // the target's drive is not ready
    Refused,          // no database, or the target is the database folder or the working folder
    PackingFailed,    // no archive was made
    NoSpace,          // the archive does not fit on the target
    CopyFailed,       // the safety copy, the removal of the previous archive, the copy or its test failed
    ErrorTrap,        // a file operation failed; its number and text were shown
    DatabaseRefused,  // the database does not look like one (damaged, encrypted in place): nothing archived
    Stopped,          // the utility was asked to stop: the run was cut short and its error path ran
    OffsiteFailed,    // the archives are on the target, their copy into the off-site store failed
};

// Whether the new archive is on the target, tested.
inline bool archived(RunResult result) {
    return result == RunResult::Succeeded || result == RunResult::Doubtful;
}

// The refusal of a run that must encrypt and has no valid key to do it with.
inline const QString kKeyMissingText = QStringLiteral(
    "Šifriranje je vklopljeno, šifrirni ključ pa manjka ali ni veljaven! Zaženite nastavitev šifriranja.");
// The refusal of an encrypted run whose archiver is not the utility's own.
QString foreignArchiverRunText();

// The percentage in a line of the archiver's console output ("  42%"); nullopt for any other line.
std::optional<int> progressPercent(const QByteArray& line);

// A size as the archive boxes show it: bytes / 1 000 000 rounded to one decimal (a half to the even digit),
// in the locale's form, without a trailing zero ("3", "12,4").
QString sizeInMb(const LocaleFormat& locale, std::int64_t bytes);

class ArchiveRun {
  protected:
    // The texts in which the two runs differ after the safety copy.
    struct Wording {
        QString title;
        QString deleteFailed;  // the previous archive is still on the target
        QString textArhiv;     // TextArhiv while packing
        QString packFailed;    // no new archive
        QString spaceLog;      // the log line when the new archive does not fit
        QString spaceText2;    // Text2 when it does not fit, up to the size
        QString copyFailed;    // the new archive did not reach the target
        QString testing;       // TextArhiv while the copy on the target is tested
        QString copying;       // TextArhiv while the new archive is copied to the target
    };

    // stem: "arhiv" or "arhivRIP"; the run writes <stem>.rar and deletes leftovers <stem>.arj.
    ArchiveRun(Services& services, const Globals& globals, MainWindowPort& port, const QString& stem);
    virtual ~ArchiveRun() = default;

    QString targetArchive() const;
    QString targetLeftover() const;
    QString newArchive() const;
    QString programLeftover() const;
    // The previous archive's safety copy in the working folder, named by its medium ("arhiv
    // (1A2B-3C4D).rar"): a copy that waits there for one stick is never replaced by a run to another.
    QString safetyCopy() const;
    QString safetyCopyName() const;
    bool isZip() const;
    // Restore points: the database archive keeps the previous archive on the target as a generation unless
    // the rule is a single archive; the RIP archive keeps one.
    void keepGenerations(bool keep) { generations_ = keep; }
    bool keepsGenerations() const { return generations_; }

    // The drive of the target; a drive that does not exist is an error of the run. The file system found
    // there now is the one the run writes to: pinned, so that a medium pulled or unmounted meanwhile (its
    // mount point then an empty folder of the system disk) is never written to.
    void resolveDrive();
    // Throws the error of a missing device when the target is no longer on the pinned file system.
    void checkPinned() const;
    // Between two steps: RunStopped when the utility was asked to stop, then checkPinned.
    void checkpoint() const;
    // A hard-disk folder given without its drive (a relative path): it names no folder the run could pin.
    bool relativeFolder() const;
    // The error a failed step is reported with: ENODEV when the target is no longer on the medium it was on
    // at the start (a step cut short by a pulled stick fails with whatever the file system said then).
    FsError causeOf(const FsError& error) const noexcept;
    bool driveReady() const;
    // A hard-disk target folder that is not there: for the run, a drive that is not ready.
    bool folderMissing() const;
    // Encryption is on and no valid key is stored: the run refuses before it touches the target.
    bool keyMissing() const { return packing_.missing(); }
    // Encryption is on and the archiver beside the utility is not its own, which alone encrypts: the run
    // refuses before it touches the target, and the key is never handed to that archiver.
    bool archiverCannotEncrypt();
    // Date and time as the locale writes them, for the first log line.
    QString stamp() const;
    // The packing command: its console output shown in TextArhiv as the label and the percentage, and the
    // key in its environment when the archives are encrypted.
    Command withProgress(Command command, const QString& label);
    // The drive is not ready: log, box and Text2 (replaced), then the focus to the target's field.
    void driveNotReady(const QString& title);
    // Moves the focus into the target's field (Text1, ComboZIP), where the user must act; it stays there.
    void focusField(const QString& name);
    // A refusal or failure: its log line and its error box.
    void reportFailure(const QString& title, const QString& logLine, const QString& boxText);

    void ensureWorkFolder();
    bool workFolderExists() const;
    bool previousOnTarget() const;
    // A previous archive of this medium that waits in the working folder (a run to it was cut short, the
    // stick pulled) goes back now that the medium is here: as the archive where the target has none, as its
    // generation where restore points are kept; otherwise this run's safety copy takes its place, as before.
    void returnWaitingCopy();
    // Where the previous archive is, for the texts of a failure that could not put it back; empty when it is
    // back or nothing happened to it.
    QString wherePrevious() const;
    // The text of a failed file operation: a medium that has gone is said in Slovene, not by its number.
    static QString failureText(const FsError& error);
    // Copies the previous archive into the working folder; true when the copy is there. A copy that fails
    // (a full or failing disk) leaves the target as it was and is a failure of the safety copy.
    bool makeSafetyCopy();
    // From the previous archive off the target to the new one on it: clears the target and the program
    // folder, packs, checks the space, copies and tests the copy on the target. Reports its own failures;
    // true when the new archive is on the target, forced to disk and tested.
    bool replaceOnTarget(const Wording& wording, const std::function<void()>& pack);
    // The outcome in Text2, as the run writes it.
    virtual void outcome(const QString& text) = 0;
    // After packing: a refusal of what was to be packed (an empty SQL Server backup), which ends the run as a
    // refused database with the previous archive back in its place.
    virtual std::optional<QString> packingRefused() const { return std::nullopt; }
    // After success: the restore points that the rule lets go leave the target, each logged; never fewer
    // than three remain.
    void applyRetention();
    void pumpEvents(int rounds);
    // Puts the previous archive back on the target when this run took it off and the new one is not there.
    void restorePrevious();
    // The end of a successful run: the working copies go.
    void cleanUp();
    // The error trap's share of the scheme: the previous archive back when the target is still the one the
    // run began with, whatever else fails meanwhile; otherwise the safety copy stays in the working folder.
    void restoreAfterError() noexcept;
    // A run cut short by a stop: the untested new archive goes (from the target and the program folder), the
    // previous one comes back; logged and written to Text2 (no box: nobody is to be kept waiting while the
    // system ends the session) as `interrupted` and where the previous archive is.
    void stopped(const QString& interrupted) noexcept;

    Services& s_;
    const Globals& g_;
    MainWindowPort& port_;
    RunResult result_ = RunResult::Succeeded;
    QDateTime finishedAt_;       // when the new archive was whole on the target and the working copies gone
    bool fieldFocused_ = false;  // the run left the focus in the target's field

  private:
    void clearTarget();
    void clearProgramFolder();
    bool fits(QString& sizeText);
    // The new archive does not fit beside what the target holds: the oldest restore points go until it fits,
    // down to the previous archive alone; when even that is too much, the previous archive leaves the target
    // for the working folder, as the safety copy of a single archive does.
    void makeRoom(QString& sizeText);
    // A name for a generation made at `made` that no file of the target has yet.
    QString freeGenerationName(const QDateTime& made) const;
    QString mediumKey() const;
    bool copyToTarget(const QString& label);
    // Reads the copy on the target back through the archiver, with the key when the archives are
    // encrypted; false when any member is not whole, or when the copy opens without the key.
    bool testOnTarget(const QString& label);
    // An archive that must be encrypted does not open without the key: the archiver's test without it ends
    // with "wrong key" (an archiver that ignored the key wrote it in the clear). The stand-in archiver says
    // so from the archive's directory without reading the data, and its packing has already checked that
    // every member that holds data is encrypted. True for every archive while encryption is off.
    bool closedWithoutTheKey(const QString& archive);
    void deleteNewArchive();
    void removeFailedCopy();

    QString stem_;
    QString drive_;
    PackingKey packing_;                        // whether the archives are encrypted, and the key
    std::optional<FileIdentity> pinnedMount_;   // the drive's mount point when the run began
    std::optional<FileIdentity> pinnedFolder_;  // and the target folder
    bool generations_ = false;
    QString medium_;              // the medium's id, or its location where the system gives none
    QString previousGeneration_;  // the previous archive, renamed on the target to its generation's name
    bool safetyMade_ = false;     // this run copied the previous archive into the working folder
    bool previousOff_ = false;    // and then took it off the target (or renamed it)
    bool newOnTarget_ = false;    // the new archive has reached the target
};

}  // namespace ma
