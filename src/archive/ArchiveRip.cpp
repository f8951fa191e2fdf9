#include "archive/ArchiveRip.h"

#include "archive/Commands.h"
#include "archive/ExecCmd.h"
#include "shared/Log.h"

namespace ma {

namespace {
const QString kTitle = QStringLiteral("Arhiviranje RIP");
// The two failures of the safety copy carry this title, without the blank.
const QString kSafetyTitle = QStringLiteral("ArhiviranjeRIP");
const QString kInterrupted = QStringLiteral("Arhiviranje RIP prekinjeno, ker je bil program zaustavljen!");
}  // namespace

ArchiveRip::ArchiveRip(Services& services, const Globals& globals, MainWindowPort& port)
    : ArchiveRun(services, globals, port, QStringLiteral("arhivRIP")) {}

RunResult ArchiveRip::run() {
    if (stopRequested()) {
        return RunResult::Stopped;  // the run before it was stopped: this one does not begin
    }
    try {
        steps();
    } catch (const RunStopped&) {
        stopped(kInterrupted);
    } catch (const FsError& error) {
        if (stopRequested()) {
            stopped(kInterrupted);
        } else {
            trap(error);
        }
    }
    return result_;
}

void ArchiveRip::steps() {
    const bool relative = relativeFolder();
    if (!relative) {
        resolveDrive();
    }
    port_.writeLog(QStringLiteral("Izdelava arhiva RIP") + stamp() + QStringLiteral(" na ") +
                   port_.targetKind() + QLatin1Char(' ') + port_.targetLocation());
    if (relative) {
        const QString text = QStringLiteral("Mapa ") + port_.targetLocation() +
                             QStringLiteral(" ni podana s celotno potjo! Arhiviranje RIP ni mogoče!");
        result_ = RunResult::Refused;
        reportFailure(kTitle, text, text);
        outcome(text);
        return;
    }
    // A folder with no files (the scans are kept elsewhere, or not yet made) is nothing to archive: the run
    // has done its work, and the archive of an earlier day stays on the target as it is.
    bool nothingToArchive = false;
    try {
        nothingToArchive = s_.fs.listFiles(joinPath(g_.databaseFolder, QStringLiteral("arhivRIP"))).isEmpty();
    } catch (const FsError&) {
        // A folder gone meanwhile is for the packing step to find, as it always has been; one that is there
        // and cannot be read is the error trap's.
        if (s_.fs.folderExists(joinPath(g_.databaseFolder, QStringLiteral("arhivRIP")))) {
            throw;
        }
    }
    if (nothingToArchive) {
        const QString text = QStringLiteral("V mapi arhivRIP ni datotek, zato arhiva RIP ni treba izdelati.");
        port_.writeLog(text);
        outcome(text);
        return;
    }
    if (!driveReady() || folderMissing()) {
        driveNotReady(kTitle);
        return;
    }
    if (keyMissing()) {
        result_ = RunResult::Refused;
        reportFailure(kTitle, kKeyMissingText, kKeyMissingText);
        outcome(kKeyMissingText);
        return;
    }
    if (archiverCannotEncrypt()) {
        const QString text = foreignArchiverRunText();
        result_ = RunResult::Refused;
        reportFailure(kTitle, text, text);
        outcome(text);
        return;
    }
    ensureWorkFolder();
    returnWaitingCopy();
    if (previousOnTarget()) {
        if (!workFolderExists()) {
            result_ = RunResult::CopyFailed;
            reportFailure(kSafetyTitle, QStringLiteral("Napaka pri izdelavi pomožne mape!"),
                          QStringLiteral("Napaka pri izdelavi pomožne mape! Arhiviranje no mogoče!"));
            outcome(QStringLiteral("Napaka pri izdelavi pomožne mape! Arhiviranje RIP ni mogoče!"));
            return;
        }
        if (!makeSafetyCopy()) {
            result_ = RunResult::CopyFailed;
            reportFailure(kSafetyTitle, QStringLiteral("Napaka pri varnostnem kopiranju RIP!"),
                          QStringLiteral("Napaka pri varnostnem kopiranju! Arhiviranje ni mogoče!"));
            outcome(QStringLiteral("Napaka pri varnostnem kopiranju RIP! Arhiviranje ni mogoče!"));
            return;
        }
    }
    const Wording wording{kTitle,
                          QStringLiteral("Napaka pri brisanju starega RIP arhiva!"),
                          QStringLiteral("Izdelava RIP arhiva"),
                          QStringLiteral("Napaka pri kompresiranju arhiva RIP!"),
                          QStringLiteral("Na mediju ni dovolj prostora za shranjevanje RIP arhiva!"),
                          QStringLiteral("Na mediju ni dovolj prostora za shranjevanje arhiva RIP ("),
                          QStringLiteral("Napaka pri izdelavi arhiva RIP!"),
                          QStringLiteral("Preverjanje RIP arhiva"),
                          QStringLiteral("Kopiranje RIP arhiva")};
    const auto pack = [this, label = wording.textArhiv] {
        // The folder is looked for again: when it has gone meanwhile, nothing is packed.
        if (s_.fs.folderExists(joinPath(g_.databaseFolder, QStringLiteral("arhivRIP")))) {
            ExecCmd(s_.processes, withProgress(ripPackCommand(g_), label));
        }
    };
    if (!replaceOnTarget(wording, pack)) {
        return;
    }
    cleanUp();
    port_.writeLog(QStringLiteral("Arhiv RIP uspešno zaključen!"));
    s_.prompts.show(BoxKind::Information, kTitle, QStringLiteral("Arhiviranje RIP uspešno zaključeno"));
    outcome(QStringLiteral("Arhiviranje RIP uspešno zaključeno"));
}

void ArchiveRip::outcome(const QString& text) {
    port_.appendText2(kCrLf + kCrLf + text);
}

void ArchiveRip::trap(const FsError& error) {
    result_ = RunResult::ErrorTrap;
    restoreAfterError();
    const QString text =
        QStringLiteral("Napaka pri izdelavi arhiva RIP: ") + failureText(causeOf(error)) + wherePrevious();
    try {
        port_.writeFailureLog(text);
    } catch (const FsError&) {
    }
    s_.prompts.show(BoxKind::Error, kTitle, text);
    outcome(text);
    port_.uraTimer();
    port_.setFocusTo(QStringLiteral("Command1"));
}

}  // namespace ma
