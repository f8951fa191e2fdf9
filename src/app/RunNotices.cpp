/*
 * Turns an exit status into what a run's notices say. severityOf grades the status. adviceFor
 * picks what the staff should do. reportOf bundles both with the watch's log and failure text and
 * the target. rememberWindowRun builds such a report for a run of the window, with nightly false,
 * and hands it to rememberRun.
 */
#include "app/RunNotices.h"

#include "app/Unattended.h"
#include "notices/LastRun.h"

namespace ma {

namespace {

// Used by the copy-or-test case on a non-removable target and by every status without a row of its
// own.
const QString kTryAgain = QStringLiteral("Pritisnite gumb ARHIVIRAJ; če napaka ostane, pokličite podporo.");

}  // namespace

Severity severityOf(int status) {
    switch (status) {
        case kExitArchived:
            return Severity::Success;
        case kExitDoubtful:
            return Severity::Warning;  // archived, but somebody must look at the database
        // Every status other than the two above, including any value outside the known constants.
        default:
            return Severity::Failure;
    }
}

QString adviceFor(int status, bool removable) {
    switch (status) {
        case kExitArchived:
            return {};
        case kExitDriveNotReady:
            // removable makes the advice ask for a medium to be inserted instead of a folder to be
            // checked.
            return removable ? QStringLiteral("Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ.")
                             : QStringLiteral(
                                   "Preverite, ali je mapa za arhiv dosegljiva, in pritisnite gumb "
                                   "ARHIVIRAJ.");
        case kExitRefused:
            return QStringLiteral(
                "Odprite program Medikant Arhiv in preverite lokacijo arhiva; če napake ne "
                "morete odpraviti, pokličite podporo.");
        case kExitSpace:
            return removable ? QStringLiteral(
                                   "Vstavite zunanji medij z dovolj prostora in pritisnite gumb "
                                   "ARHIVIRAJ.")
                             : QStringLiteral("Sprostite prostor na disku in pritisnite gumb ARHIVIRAJ.");
        case kExitCopyOrTest:
            return removable ? QStringLiteral("Vstavite drug zunanji medij in pritisnite gumb ARHIVIRAJ.")
                             : kTryAgain;
        case kExitAnotherInstance:
            return QStringLiteral("Pritisnite gumb ARHIVIRAJ in program ob koncu dneva zaprite.");
        case kExitNoTarget:
            return QStringLiteral("Izberite lokacijo arhiva in pritisnite gumb ARHIVIRAJ.");
        case kExitNeedsAPerson:
            return QStringLiteral("Pritisnite gumb ARHIVIRAJ in odgovorite na vprašanje.");
        case kExitStopped:
            return QStringLiteral("Pritisnite gumb ARHIVIRAJ.");
        case kExitDatabaseRefused:
        // A database refusal and a doubtful run share their advice: in both, the older archives
        // stay on the medium.
        case kExitDoubtful:
            return QStringLiteral(
                "Pokličite podporo, da pregleda bazo podatkov; starejši arhivi so ostali na mediju.");
        default:
            return kTryAgain;
    }
}

RunReport reportOf(bool nightly, const QDateTime& started, int status, const RunWatch& watch,
                   const QString& targetKind, const QString& targetLocation) {
    RunReport report;
    report.nightly = nightly;
    report.started = started;
    report.status = status;
    report.severity = severityOf(status);
    // A success carries neither what happened nor advice; both stay empty.
    if (report.severity != Severity::Success) {
        report.what = watch.whatHappened();
        // The removable flag comes from the target kind alone: kTargetZip counts as a removable
        // drive.
        report.advice = adviceFor(status, targetKind == kTargetZip);
    }
    // Trimmed so that an empty kind or location leaves no stray blank; both empty give an empty
    // target.
    report.target = (targetKind + QLatin1Char(' ') + targetLocation).trimmed();
    report.log = watch.lines();
    return report;
}

void rememberWindowRun(Settings& settings, const LocaleFormat& locale, const QDateTime& started,
                       RunResult result, const RunWatch& watch) {
    // These two results never reached the archiving itself, so nothing is remembered.
    if (result == RunResult::NotStarted || result == RunResult::Declined) {
        return;
    }
    try {
        // exitFor maps the result to the status the unattended run would return for it, so both
        // kinds of run are reported by the same statuses.
        rememberRun(
            settings, locale,
            reportOf(false, started, exitFor(result), watch, watch.targetKind(), watch.targetLocation()));
    } catch (const FsError&) {
        // Only a note for the logon notice: the run has told its outcome itself.
    }
}

}  // namespace ma
