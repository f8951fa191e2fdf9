#include "archive/Arhiviraj.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveRip.h"

namespace ma {

RunResult Command1_Click(Services& services, const Globals& globals, MainWindowPort& port) {
    if (!port.uraEnabled()) {
        return RunResult::NotStarted;
    }
    RunResult result = ArchiveDatabase(services, globals, port).run();
    bool ripFolder = false;
    try {
        ripFolder = services.fs.folderExists(joinPath(globals.databaseFolder, QStringLiteral("arhivRIP")));
    } catch (const FsError&) {
        // A folder that cannot be looked at is not there.
    }
    if (ripFolder) {
        const RunResult rip = ArchiveRip(services, globals, port).run();
        if (result == RunResult::Succeeded) {
            result = rip;
        }
    }
    if (result == RunResult::Succeeded) {
        const QDateTime end = services.clock.now();
        try {
            services.settings.set(QStringLiteral("Arhiv"), kLastArchiveKey,
                                  services.locale.generalDateTime(end));
        } catch (const FsError&) {
            // Only a note for the About box: the archives are on the target all the same.
        }
    }
    port.setBusy(false);
    port.setUraEnabled(true);
    port.setFocusTo(QStringLiteral("Command1"));
    return result;
}

}  // namespace ma
