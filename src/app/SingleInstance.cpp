/*
 * Keeps one utility per program folder through a lock file in the working folder, which
 * claimInstance creates when it is missing. Every failure other than a lock already held lets the
 * start go on.
 */
#include "app/SingleInstance.h"

#include "shared/MdlSkupni.h"

namespace ma {

QString instanceLockFile(const QString& programFolder) {
    Globals g;
    g.programFolder = programFolder;
    // A Globals with only programFolder set serves here to derive workFolder from it.
    return joinPath(g.workFolder(), QStringLiteral("medikant-arhiv.lock"));
}

bool claimInstance(InstanceLock& lock, FileSystem& fs, const QString& programFolder) {
    if (endsInDesktop(programFolder)) {
        return true;  // start-up refuses this start; no working folder is made on the desktop
    }
    try {
        Globals g;
        g.programFolder = programFolder;
        if (!fs.folderExists(g.workFolder())) {
            fs.createFolder(g.workFolder());
        }
        return lock.acquire(instanceLockFile(programFolder));
    } catch (const FsError&) {
        return true;
    }
}

void refuseSecondInstance(Prompts& prompts) {
    prompts.show(BoxKind::Error, kStartTitle, QStringLiteral("Program Medikant Arhiv je že zagnan!"));
}

}  // namespace ma
