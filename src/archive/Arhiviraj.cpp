#include "archive/Arhiviraj.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveRip.h"

namespace ma {

void Command1_Click(Services& services, const Globals& globals, MainWindowPort& port) {
    if (!port.uraEnabled()) {
        return;
    }
    ArchiveDatabase(services, globals, port).run();
    bool ripFolder = false;
    try {
        ripFolder = services.fs.folderExists(joinPath(globals.databaseFolder, QStringLiteral("arhivRIP")));
    } catch (const FsError&) {
        // A folder that cannot be looked at is not there.
    }
    if (ripFolder) {
        ArchiveRip(services, globals, port).run();
    }
    port.setBusy(false);
    port.setUraEnabled(true);
    port.setFocusTo(QStringLiteral("Command1"));
}

}  // namespace ma
