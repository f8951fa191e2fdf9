#include "archive/Arhiviraj.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveRip.h"
#include "offsite/OffsiteCopy.h"

namespace ma {

RunResult Command1_Click(Services& services, const Globals& globals, MainWindowPort& port) {
    if (!port.uraEnabled()) {
        return RunResult::NotStarted;
    }
    ArchiveDatabase database(services, globals, port);
    RunResult result = database.run();
    QDateTime finished = database.finishedAt();
    ArchivesMade made{archived(result), false};
    bool fieldFocused = database.leftFocusInField();
    bool ripFolder = false;
    try {
        ripFolder = services.fs.folderExists(joinPath(globals.databaseFolder, QStringLiteral("arhivRIP")));
    } catch (const FsError&) {
        // A folder that cannot be looked at is not there.
    }
    if (ripFolder) {
        ArchiveRip ripRun(services, globals, port);
        const RunResult rip = ripRun.run();
        if (ripRun.finishedAt().isValid()) {
            finished = ripRun.finishedAt();  // the later of the two
        }
        fieldFocused = ripRun.leftFocusInField();
        made.rip = archived(rip);
        // The outcome of the RIP archive counts where the database archive succeeded; a warning of the
        // database archive stays told unless the RIP archive failed.
        if (result == RunResult::Succeeded || (result == RunResult::Doubtful && !archived(rip))) {
            result = rip;
        }
    }
    if (archived(result)) {
        // The moment the last archive was whole, not when somebody closed its box.
        try {
            services.settings.set(
                QStringLiteral("Arhiv"), kLastArchiveKey,
                services.locale.generalDateTime(finished.isValid() ? finished : services.clock.now()));
        } catch (const FsError&) {
            // Only a note for the About box: the archives are on the target all the same.
        }
    }
    // The archives on the target stand whatever their off-site copy does.
    const RunResult offsite = copyOffsite(services, port, made);
    if (result == RunResult::Succeeded) {
        result = offsite;
    }
    port.setBusy(false);
    port.setUraEnabled(true);
    // A run that sent the user to the target's field (the drive is not ready, the old archive cannot go)
    // leaves the focus there: "Arhiviraj" again would only repeat the refusal.
    if (!fieldFocused) {
        port.setFocusTo(QStringLiteral("Command1"));
    }
    return result;
}

}  // namespace ma
