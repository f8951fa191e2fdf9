#include "restore/Obnovi.h"

#include <cerrno>
#include <memory>

#include "archive/Commands.h"
#include "archive/Generations.h"
#include "offsite/OffsiteRestore.h"
#include "restore/RestoreCodes.h"
#include "shared/ArchiveKey.h"
#include "shared/Log.h"

namespace ma {

namespace {

const QString kTitle = QStringLiteral("Obnavljanje");
const QString kArchive = QStringLiteral("arhiv.rar");
const QString kMdb = QStringLiteral("medikant.mdb");
const QString kLdb = QStringLiteral("medikant.ldb");
const QString kOld = QStringLiteral("medikant.old");
const QString kLld = QStringLiteral("medikant.lld");
const QString kExit = QStringLiteral("EXIT");
const QString kStagingPrefix = QStringLiteral("obnova-");

const QString kCopyFailed = QStringLiteral("Napaka pri kopiranju baze na matični direktorij!");
const QString kFromCloud = QStringLiteral("v oblaku");
const QString kDownloadProgress = QStringLiteral("Prenos iz oblaka ");
const QString kOnlySafetyCopyLog =
    QStringLiteral("V mapi baze ni baze medikant.mdb, zato ostane medikant.old nedotaknjen.");

// One run of the restore. It keeps nothing between runs.
class RestoreRun {
  public:
    RestoreRun(Services& services, const Globals& globals, MainWindowPort& port)
        : s_(services), fs_(services.fs), g_(globals), port_(port) {}

    void run();

  private:
    QString inDatabase(const QString& name) const { return joinPath(g_.databaseFolder, name); }
    QString inStaging(const QString& name) const { return joinPath(staging_, name); }
    // The archive the restore is made from: arhiv.rar, or the restore point the user chose; an off-site one
    // once it is downloaded.
    QString targetArchive() const {
        return downloaded_.isEmpty() ? joinPath(port_.targetLocation(), archiveName_) : downloaded_;
    }
    // The off-site generation chosen, when the user chose one.
    const OffsiteGeneration* chosenOffsite() const {
        const int i = chosen_ - int(archives_.size());
        return i >= 0 && i < offsite_.size() ? &offsite_.at(i) : nullptr;
    }
    bool zipTarget() const { return port_.targetKind() == kTargetZip; }

    bool checkAndConfirm();
    bool checks();
    bool confirmed();
    bool chosen();
    void listOffsite();
    bool codeAccepted();
    bool downloaded();
    bool archiveOpens();
    int testArchive(const QString& key);
    bool safetyRenames();
    void makeStaging();
    bool stage();
    bool extract();
    bool findStaged();
    bool putInPlace();
    void succeed();

    QString resolveDrive() const;
    QString archiveDate() const;
    void moveInto(const QString& from, const QString& to);
    void archiveUnusable(const QString& failure);
    void interrupted();
    void undoRenames();
    void removeQuietly(const QString& path);
    void removeWithItsFiles(const QString& folder);
    void removeStaging() noexcept;
    void removeOldStagings() noexcept;
    void makeDurable();
    void logQuietly(const QString& text);
    void box(BoxKind kind, const QString& text) { s_.prompts.show(kind, kTitle, text); }
    void end(const QString& text2, const QString& focus = {});
    void endCancelled();

    Services& s_;
    FileSystem& fs_;
    const Globals& g_;
    MainWindowPort& port_;
    QString date_;  // the archive's date, for the report
    QString archiveName_ = kArchive;
    QList<Generation> archives_;  // the archives of the target, newest first
    std::unique_ptr<OffsiteSource> offsiteSource_;
    QList<OffsiteGeneration> offsite_;  // the off-site store's, newest first
    int chosen_ = 0;                    // in archives_, then in offsite_
    QString downloaded_;                // where the chosen off-site archive was downloaded to
    bool renamedMdb_ = false;           // medikant.mdb now stands as medikant.old
    bool renamedLdb_ = false;           // medikant.ldb now stands as medikant.lld
    bool placedMdb_ = false;            // the restored medikant.mdb stands in the database folder
    QString staging_;                   // this run's private folder in the working folder
    QString stagedMdb_;  // the names under which the archiver left the database and its lock file
    QString stagedLdb_;
    QString key_;  // the key of an encrypted archive
};

void RestoreRun::run() {
    if (g_.baza == kBazaSql) {
        box(BoxKind::Error,
            QStringLiteral(
                "Obnavljanje podatkov za uporabnike SQL baze ni možno! Pokličite Vomo, tel: 01 555 72 18."));
        return;
    }
    if (!port_.uraEnabled()) {
        return;  // another operation is running
    }
    port_.setUraEnabled(false);
    port_.setText2(kCrLf + QStringLiteral("Obnavljanje baze podatkov"));
    // Whatever way the run ends, its staging folder goes with it.
    struct StagingGuard {
        RestoreRun& run;
        ~StagingGuard() { run.removeStaging(); }
    } guard{*this};
    try {
        if (!checkAndConfirm()) {
            return;
        }
        port_.setBusy(true);
        port_.processEvents();
        if (downloaded() && archiveOpens() && safetyRenames() && stage() && extract() && putInPlace()) {
            succeed();
        }
    } catch (const FsError&) {
        // Every step handles its own failures; this only guarantees the idle state on any way out.
        port_.setBusy(false);
        port_.setUraEnabled(true);
    }
}

// The target's drive is a drive already (a mount point here): a drive that is gone is an error like any
// file error, never taken for the drive that now holds its folder.
QString RestoreRun::resolveDrive() const {
    const QString drive = port_.targetDrive();
    if (drive.isEmpty() || !s_.drives.exists(drive)) {
        throw FsError::of(ENODEV);
    }
    return drive;
}

// The first ten characters of the archive's last-modified date and time as the locale writes them; an
// off-site archive's is the time in its name.
QString RestoreRun::archiveDate() const {
    if (const OffsiteGeneration* offsite = chosenOffsite()) {
        return s_.locale.generalDateTime(offsite->made).left(10);
    }
    return s_.locale.generalDateTime(fs_.lastModified(targetArchive())).left(10);
}

// Checks, the confirmation and the restore code, under one error trap. Any error here ends the run before
// anything on disk has been touched.
bool RestoreRun::checkAndConfirm() {
    try {
        return checks() && confirmed() && chosen() && codeAccepted();
    } catch (const FsError& e) {
        const QString text = QStringLiteral("Napaka pri obnavljanju podatkov: ") + e.text();
        box(BoxKind::Error, text);
        port_.setBusy(false);
        port_.setText2(kCrLf + text);
        logQuietly(text);
        port_.setUraEnabled(true);
        return false;
    }
}

// The target, the database and the archive: each refusal is an ending of its own.
bool RestoreRun::checks() {
    const QString location = port_.targetLocation();
    const QString targetDrive = port_.targetDrive();
    const QString drive = resolveDrive();
    const QDateTime now = s_.clock.now();
    port_.writeLog(QStringLiteral("Obnavljanje podatkov iz arhiva ") + s_.locale.shortDate(now.date()) + ' ' +
                   s_.locale.longTime(now.time()) + QStringLiteral(" iz ") + port_.targetKind() + ' ' +
                   location);

    if (!s_.drives.ready(drive)) {
        const QString notReady = QStringLiteral("Pogon ") + targetDrive + QStringLiteral(" ni pripravljen!");
        logQuietly(notReady);
        if (zipTarget()) {
            box(BoxKind::Error,
                notReady + QStringLiteral(" Preverite oznako pogona in vstavite zunanji medij"));
            end(notReady + QStringLiteral(" Preverite oznako zunanjega pogona, vstavite zunanji medij in "
                                          "pritisnite gumb ARHIVIRAJ"),
                QStringLiteral("ComboZIP"));
        } else {
            box(BoxKind::Error, notReady + QStringLiteral(" Preverite oznako pogona!"));
            end(notReady + QStringLiteral(" Preverite oznako pogona in pritisnite gumb ARHIVIRAJ"),
                QStringLiteral("Text1"));
        }
        return false;
    }

    if (fs_.fileExists(inDatabase(kLdb))) {
        port_.writeLog(QStringLiteral("Baza podatkov je odprta!"));
        const Answer answer = s_.prompts.show(
            BoxKind::Question, kTitle,
            QStringLiteral("Baza podatkov je odprta! Če želite nadaljevati, morate zapustiti Medikant na "
                           "vseh delovnih postajah! Ali nadaljujem?"));
        if (answer != Answer::Yes || stopRequested()) {
            end(
                QStringLiteral("Baza podatkov je odprta! Zapustite program Medikant na vseh delovnih "
                               "postajah in pritisnite gumb OBNAVLJANJE!"));
            return false;
        }
    }

    // The database folder and the working folder are never a restore's source.
    const auto refuseFolder = [this](const QString& refused) {
        logQuietly(refused + QStringLiteral(" Obnavljanje ni mogoče!"));
        box(BoxKind::Error, refused);
        end(refused + kCrLf + kCrLf + QStringLiteral("Izberite drugo lokacijo!"));
        return false;
    };
    if (fs_.sameFolder(location, g_.databaseFolder)) {
        return refuseFolder(
            QStringLiteral("Obnavljanje iz mape, kjer se nahaja baza podatkov ni dovoljeno!"));
    }
    if (fs_.sameFolder(location, g_.workFolder())) {
        return refuseFolder(QStringLiteral("Obnavljanje iz delovne mape programa Arhiv ni dovoljeno!"));
    }
    // arhiv.rar, and the restore points beside it. Where a run was cut short between the rename of the
    // previous archive and the copy of the new one, the newest restore point stands in for arhiv.rar.
    archives_ = restorePoints(fs_, location, QStringLiteral("arhiv"));
    archiveName_ = archives_.isEmpty() ? kArchive : archives_.first().name;
    listOffsite();
    // A target without an archive (a stick that was wiped, or another one) still has the off-site archives.
    if (archives_.isEmpty() && !offsite_.isEmpty()) {
        return true;
    }
    if (!fs_.fileExists(targetArchive())) {
        logQuietly(QStringLiteral("Na ") + port_.targetKind() + QStringLiteral("-u ") + location +
                   QStringLiteral(" ni arhiva!"));
        if (zipTarget()) {
            box(BoxKind::Error, QStringLiteral("Ne najdem arhiva! Vstavite drug zunanji medij!"));
            end(
                QStringLiteral("Na zunanjem mediju ni arhiva! Vstavite drug zunanji medij in pritisnite "
                               "gumb OBNAVLJANJE"));
        } else {
            box(BoxKind::Error, QStringLiteral("Ne najdem arhiva! Izberite drugo mapo!"));
            end(QStringLiteral("V mapi ") + location +
                    QStringLiteral(" ni arhiva! Izberite drugo mapo in pritisnite gumb OBNAVLJANJE"),
                QStringLiteral("Text1"));
        }
        return false;
    }
    return true;
}

// The user confirms the archive's date; the date is read again for the report.
bool RestoreRun::confirmed() {
    const Answer confirm =
        s_.prompts.show(BoxKind::Question, QStringLiteral("Arhiviranje"),
                        QStringLiteral("Ali res želite obnoviti podatke iz arhiva z dne ") + archiveDate());
    if (confirm != Answer::Yes || stopRequested()) {
        endCancelled();
        return false;
    }
    date_ = archiveDate();
    return true;
}

// A target with restore points, or with an off-site store: the user chooses the archive, the target's newest
// first, then the store's, marked as such. A generation is read, never changed, as arhiv.rar is.
bool RestoreRun::chosen() {
    if (archives_.size() + offsite_.size() > 1) {
        QList<ArchiveChoice> choices;
        for (const Generation& archive : archives_) {
            const QString path = joinPath(port_.targetLocation(), archive.name);
            choices.append({archive.name, fs_.lastModified(path), fs_.length(path), {}});
        }
        for (const OffsiteGeneration& archive : offsite_) {
            choices.append({archive.name, archive.made, archive.size, kFromCloud});
        }
        const std::optional<int> choice = port_.chooseArchive(choices);
        if (!choice || *choice < 0 || *choice >= choices.size() || stopRequested()) {
            endCancelled();
            return false;
        }
        chosen_ = *choice;
        if (chosen_ < archives_.size()) {
            archiveName_ = choices.at(chosen_).name;
        }
        date_ = archiveDate();
    }
    return true;
}

// The off-site store's archives, where [Oblak] names a store. A store that cannot be reached leaves the
// target's archives to choose from, and says why in the log and Text2.
void RestoreRun::listOffsite() {
    QString problem;
    offsiteSource_ = OffsiteSource::open(s_.settings, &problem);
    if (offsiteSource_) {
        offsiteSource_->setIdle([this] { port_.processEvents(); });
        port_.setText2(kCrLf + QStringLiteral("Iskanje arhivov v oblaku ..."));
        port_.processEvents();
        try {
            offsite_ = offsiteSource_->generations();
        } catch (const OffsiteError& e) {
            problem = e.text;
        } catch (const OffsiteStopped&) {
            // The next question ends the run.
        }
    }
    if (!problem.isEmpty()) {
        const QString text = QStringLiteral("Arhivov v oblaku ni mogoče prikazati: ") + problem;
        logQuietly(text);
        port_.setText2(kCrLf + text);
    } else if (offsiteSource_) {
        port_.setText2(kCrLf + QStringLiteral("Obnavljanje baze podatkov"));
    }
    // The first of the list is the default: the target's newest, or the store's where the target has none.
    chosen_ = 0;
}

// The restore code: asked until a code is accepted or the user abandons the restore.
bool RestoreRun::codeAccepted() {
    const QString codes = restoreCodes(s_.settings);
    bool accepted = false;
    while (!accepted) {
        port_.showGeslo();
        const QString geslo = port_.vrniGeslo();
        accepted = acceptsRestoreCode(codes, geslo);
        // A stop closes the dialog as "Prekliči" would: the restore ends, nothing touched.
        if (geslo == kExit || stopRequested()) {
            endCancelled();
            return false;
        }
        port_.processEvents();
        if (!accepted) {
            box(BoxKind::Error, QStringLiteral("Napačno geslo! Ponovno vpišite geslo!"));
        }
    }
    return true;
}

// The archive on the target is read whole before the database is touched: with the stored key when it is
// encrypted. When the key is not here (a new computer) or does not fit, the key of the recovery sheet is
// asked for until one opens the archive or the user cancels. A damaged archive ends the run here.
bool RestoreRun::archiveOpens() {
    // The stored key is read as a typed one: only its canonical form is ever a password.
    const QString stored = storedArchiveKey(s_.settings).value_or(QString());
    int status = testArchive(stored);
    if (status == 0) {
        key_ = stored;
        return true;
    }
    while (status == kArchiverWrongKey) {
        const std::optional<QString> typed = port_.askArchiveKey();
        if (!typed || stopRequested()) {
            endCancelled();
            return false;
        }
        const std::optional<QString> key = normaliseArchiveKey(*typed);
        if (!key) {
            box(BoxKind::Error, QStringLiteral("Šifrirni ključ ni pravilno prepisan! Preverite znake."));
            continue;
        }
        status = testArchive(*key);
        if (status == ProcessRunner::kStopped) {
            break;
        }
        if (status == kArchiverWrongKey) {
            box(BoxKind::Error, QStringLiteral("Šifrirni ključ ne ustreza temu arhivu!"));
        } else if (status == 0) {
            key_ = *key;
            if (stored.isEmpty()) {
                // A new computer keeps the practice's key for its next restores and archives. A valid key
                // that is here already stays: it is the one the practice's archives are made with now.
                try {
                    s_.settings.set(QStringLiteral("Arhiv"), kArchiveKeySetting, *key);
                } catch (const FsError&) {
                    // The restore goes on with the key all the same.
                }
            }
            return true;
        }
    }
    if (status == ProcessRunner::kStopped) {
        interrupted();
        return false;
    }
    archiveUnusable(QStringLiteral("Napaka pri odpiranju arhiva!"));
    return false;
}

// An off-site archive is downloaded into this run's private folder, its size checked against the disk first
// and its checksum against the store's, before it is tested as a target's archive is. Nothing in the database
// folder has been touched yet.
bool RestoreRun::downloaded() {
    const OffsiteGeneration* offsite = chosenOffsite();
    if (offsite == nullptr) {
        return true;
    }
    QString failure;
    try {
        port_.writeLog(QStringLiteral("Prenos arhiva iz oblaka ") + offsiteSource_->settings().endpoint +
                       QLatin1Char('/') + offsiteSource_->settings().bucket + QLatin1Char('/') +
                       offsite->key);
        makeStaging();
        int shown = -1;
        downloaded_ = offsiteSource_->download(
            fs_, s_.drives, *offsite, staging_, kArchive, [this, &shown](int percent) {
                if (percent != shown) {
                    shown = percent;
                    port_.setTextArhiv(kDownloadProgress + QString::number(percent) + QLatin1Char('%'));
                }
            });
        port_.uraTimer();
        return true;
    } catch (const OffsiteStopped&) {
        port_.uraTimer();
        interrupted();
        return false;
    } catch (const OffsiteError& e) {
        failure = e.text;
    } catch (const FsError& e) {
        failure = e.text();
    }
    port_.uraTimer();
    const QString text = QStringLiteral("Napaka pri prenosu arhiva iz oblaka: ") + failure;
    logQuietly(text);
    box(BoxKind::Error, text + QStringLiteral(" Obnovitev podatkov ni mogoča!"));
    end(text + QStringLiteral(" Obnovitev podatkov ni mogoča!"));
    return false;
}

int RestoreRun::testArchive(const QString& key) {
    return s_.processes.run(withKey(testCommand(g_, targetArchive()), key));
}

// The live database and its lock file step aside under their safety names. medikant.old is freed only for a
// medikant.mdb that stands ready to take its name: when the database folder holds medikant.old and no
// medikant.mdb (a restore cut short by a power cut), medikant.old may be the only copy of the practice's
// data, and it stays as it is. A failure puts back what was already renamed, so the database never stays
// under its safety name.
bool RestoreRun::safetyRenames() {
    try {
        const bool live = fs_.fileExists(inDatabase(kMdb));
        if (fs_.fileExists(inDatabase(kOld))) {
            if (live) {
                fs_.removeFile(inDatabase(kOld));
            } else {
                logQuietly(kOnlySafetyCopyLog);
            }
        }
        if (fs_.fileExists(inDatabase(kLld))) {
            fs_.removeFile(inDatabase(kLld));
        }
        if (live) {
            fs_.rename(inDatabase(kMdb), inDatabase(kOld));
            renamedMdb_ = true;
        }
        if (fs_.fileExists(inDatabase(kLdb))) {
            fs_.rename(inDatabase(kLdb), inDatabase(kLld));
            renamedLdb_ = true;
        }
        return true;
    } catch (const FsError&) {
        undoRenames();
        box(BoxKind::Error, QStringLiteral("Napaka pri brisanju stare baze! Baza je v uporabi! Zapustite "
                                           "Medikant na vseh delovnih postajah!"));
        logQuietly(QStringLiteral("Napaka pri brisanju stare baze! Baza je v uporabi!"));
        end(QStringLiteral(
            "Napaka pri brisanju stare baze! Baza je v uporabi! Zapustite Medikant na vseh "
            "delovnih postajah! Če to ne pomaga, znova zaženite računalnik in poskusite znova!"));
        return false;
    }
}

// This run's private folder in the working folder, after what earlier runs cut short left there.
void RestoreRun::makeStaging() {
    if (!fs_.folderExists(g_.workFolder())) {
        fs_.createFolder(g_.workFolder());
    }
    removeOldStagings();
    staging_ = fs_.createPrivateFolder(g_.workFolder(), kStagingPrefix);
}

// The archive is copied into a private folder made for this run in the working folder. No program is ever
// placed there: the archiver runs from the program folder.
bool RestoreRun::stage() {
    if (!downloaded_.isEmpty()) {
        return true;  // downloaded into the staging folder as arhiv.rar
    }
    try {
        makeStaging();
        fs_.copyFile(targetArchive(), inStaging(kArchive));
        if (fs_.fileExists(inStaging(kArchive))) {
            return true;
        }
    } catch (const FsError&) {
    }
    archiveUnusable(QStringLiteral("Napaka pri kopiranju arhiva!"));
    return false;
}

// The archiver takes the database and its lock file out of the staged archive, and nothing else it may hold.
bool RestoreRun::extract() {
    try {
        const int status = s_.processes.run(withKey(extractCommand(g_, staging_), key_));
        port_.processEvents();
        if (status == ProcessRunner::kStopped) {
            interrupted();
            return false;
        }
        // Every member whole, and the database among them.
        if (status == 0 && findStaged()) {
            return true;
        }
    } catch (const FsError&) {
    }
    archiveUnusable(QStringLiteral("Napaka pri odpiranju arhiva!"));
    return false;
}

// The database and its lock file as the archiver left them: an older archiver may have stored their names in
// capitals (MEDIKANT.MDB), which the archiver keeps. They are placed under their own lower-case names. Two
// files that differ only in letter case leave no telling which is the database: the archive is not used.
bool RestoreRun::findStaged() {
    stagedMdb_.clear();
    stagedLdb_.clear();
    int mdbs = 0;
    int ldbs = 0;
    for (const QString& name : fs_.listFiles(staging_)) {
        const QString lower = name.toLower();
        if (lower == kMdb) {
            stagedMdb_ = name;
            ++mdbs;
        } else if (lower == kLdb) {
            stagedLdb_ = name;
            ++ldbs;
        }
    }
    return mdbs == 1 && ldbs <= 1;
}

// The staged archive could not be made or opened: the database goes back under its own name and the user
// is asked for another archive.
void RestoreRun::archiveUnusable(const QString& failure) {
    undoRenames();
    logQuietly(failure);
    box(BoxKind::Error, failure + QStringLiteral(" Obnovitev podatkov ni mogoča!"));
    end(failure + QStringLiteral(" Obnovitev podatkov iz tega arhiva ni mogoča! ") +
        (zipTarget()
             ? QStringLiteral("Vstavite zunanji medij z drugim arhivom in pritisnite gumb OBNAVLJANJE")
             : QStringLiteral("Izberite mapo z drugim arhivom in pritisnite gumb OBNAVLJANJE")));
}

// The utility was asked to stop while the archiver ran: the database goes back under its own name.
void RestoreRun::interrupted() {
    undoRenames();
    const QString text = QStringLiteral(
        "Obnavljanje prekinjeno, ker je bil program zaustavljen! Baza "
        "podatkov je ostala nespremenjena.");
    logQuietly(text);
    end(text);
}

// The extracted database (and lock file, when the archive held one) move into the database folder.
bool RestoreRun::putInPlace() {
    bool inPlace = false;
    try {
        if (fs_.fileExists(inStaging(stagedMdb_))) {
            moveInto(inStaging(stagedMdb_), inDatabase(kMdb));
            placedMdb_ = true;
        }
        if (!stagedLdb_.isEmpty() && fs_.fileExists(inStaging(stagedLdb_))) {
            moveInto(inStaging(stagedLdb_), inDatabase(kLdb));
        }
        const bool there = fs_.fileExists(inDatabase(kMdb));
        if (there) {
            makeDurable();
        }
        inPlace = there;
    } catch (const FsError&) {
    }
    if (inPlace) {
        return true;
    }
    undoRenames();
    box(BoxKind::Error, kCopyFailed);
    logQuietly(kCopyFailed);
    end(kCopyFailed);
    return false;
}

void RestoreRun::succeed() {
    removeStaging();
    logQuietly(QStringLiteral("Obnavljanje uspešno zaključeno!"));
    const QString report =
        QStringLiteral("Obnavljanje baze iz arhiva ") + date_ + QStringLiteral(" uspešno zaključeno");
    box(BoxKind::Information, report);
    port_.setText2(kCrLf + report);
    port_.setBusy(false);
    port_.uraTimer();
    port_.setUraEnabled(true);
    port_.setFocusTo(QStringLiteral("Command2"));
}

// A rename, or where the two folders lie on different file systems, a copy followed by the removal of the
// original. The new name must be free either way.
void RestoreRun::moveInto(const QString& from, const QString& to) {
    try {
        fs_.rename(from, to);
        return;
    } catch (const FsError&) {
        if (!fs_.fileExists(from) || fs_.fileExists(to)) {
            throw;
        }
    }
    try {
        fs_.copyFile(from, to);
    } catch (const FsError&) {
        removeQuietly(to);
        throw;
    }
    removeQuietly(from);
}

// Puts the database and its lock file back under their own names. When the restored database already
// stands in place, it stays, and the replaced one stays as medikant.old: neither is lost.
void RestoreRun::undoRenames() {
    bool databaseStands = placedMdb_;
    try {
        databaseStands = fs_.fileExists(inDatabase(kMdb));
    } catch (const FsError&) {
    }
    if (placedMdb_ && databaseStands) {
        return;
    }
    try {
        if (renamedMdb_ && !databaseStands) {
            fs_.rename(inDatabase(kOld), inDatabase(kMdb));
        }
    } catch (const FsError&) {
    }
    try {
        if (renamedLdb_ && !fs_.fileExists(inDatabase(kLdb))) {
            fs_.rename(inDatabase(kLld), inDatabase(kLdb));
        }
    } catch (const FsError&) {
    }
}

// The restored database is the practice's only copy of its data now: it must be writable by its owner (an
// archive may have kept a read-only flag) and on the disk, with its folder's renames, before success is told.
void RestoreRun::makeDurable() {
    try {
        fs_.setReadOnly(inDatabase(kMdb), false);
    } catch (const FsError&) {
        // A file system without permissions has nothing to clear.
    }
    for (const QString& name : {kMdb, kLdb, kOld, kLld}) {
        if (fs_.fileExists(inDatabase(name))) {
            fs_.syncToDisk(inDatabase(name));
        }
    }
    fs_.syncToDisk(g_.databaseFolder);
}

void RestoreRun::removeStaging() noexcept {
    if (staging_.isEmpty()) {
        return;
    }
    try {
        removeWithItsFiles(staging_);
        staging_.clear();
    } catch (const FsError&) {
        // A folder that cannot be removed now is cleared by the next run.
    }
}

// A run cut short (a power cut, the process killed) leaves its staging folder behind: the next run clears
// such folders, and only these.
void RestoreRun::removeOldStagings() noexcept {
    try {
        for (const QString& name : fs_.listFolders(g_.workFolder())) {
            if (name.startsWith(kStagingPrefix)) {
                removeWithItsFiles(joinPath(g_.workFolder(), name));
            }
        }
    } catch (const FsError&) {
    }
}

// A staging folder holds files only; a file that will not go makes the folder's removal fail.
void RestoreRun::removeWithItsFiles(const QString& folder) {
    for (const QString& name : fs_.listFiles(folder)) {
        removeQuietly(joinPath(folder, name));
    }
    fs_.removeFolder(folder);
}

void RestoreRun::removeQuietly(const QString& path) {
    try {
        if (fs_.fileExists(path)) {
            fs_.removeFile(path);
        }
    } catch (const FsError&) {
    }
}

// The log lines of the endings: a log that cannot be written does not change how the run ends.
void RestoreRun::logQuietly(const QString& text) {
    try {
        port_.writeLog(text);
    } catch (const FsError&) {
    }
}

void RestoreRun::end(const QString& text2, const QString& focus) {
    port_.setBusy(false);
    port_.setText2(kCrLf + text2);
    if (!focus.isEmpty()) {
        port_.setFocusTo(focus);
    }
    port_.setUraEnabled(true);
}

void RestoreRun::endCancelled() {
    logQuietly(QStringLiteral("Uporabnik preklical obnavljanje!"));
    port_.setBusy(false);
    port_.setText2(port_.navodila());
    port_.setUraEnabled(true);
}

}  // namespace

std::optional<QString> onlySafetyCopyNotice(const Globals& globals, const FileSystem& fs) {
    if (globals.baza == kBazaSql) {
        return std::nullopt;
    }
    try {
        if (fs.fileExists(joinPath(globals.databaseFolder, kMdb)) ||
            !fs.fileExists(joinPath(globals.databaseFolder, kOld))) {
            return std::nullopt;
        }
    } catch (const FsError&) {
        return std::nullopt;
    }
    return QStringLiteral(
        "Pozor: v mapi baze podatkov ni baze medikant.mdb, je pa njena varnostna kopija medikant.old, ki jo "
        "je pustilo prekinjeno obnavljanje. Pred obnavljanjem ali arhiviranjem pokličite Vomo, tel: 01 555 "
        "72 18.");
}

void Command2_Click(Services& services, const Globals& globals, MainWindowPort& port) {
    RestoreRun(services, globals, port).run();
}

}  // namespace ma
