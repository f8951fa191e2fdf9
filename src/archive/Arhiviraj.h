// The "Arhiviraj" button (Command1 of the main window).
#pragma once

#include "archive/ArchiveRun.h"
#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The setting that holds the end of the last run in which every archive succeeded.
inline const QString kLastArchiveKey = QStringLiteral("ZadnjiArhiv");

// The database archive, then the RIP archive when the database folder holds arhivRIP, then the window is
// idle again. Nothing happens while the status timer is stopped: another operation is under way.
// Tells how the run ended: Succeeded only when every archive of the run is on the target and tested,
// otherwise the first archive's ending that was not a success.
RunResult Command1_Click(Services& services, const Globals& globals, MainWindowPort& port);

}  // namespace ma
