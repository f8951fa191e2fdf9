// "Počisti medij" / "Počisti mapo": clearing the chosen target.
#pragma once

#include <QString>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The handler of Command4. Does nothing while the timer Ura is off (another operation runs).
// An external drive is emptied completely, but only when the drive list offers it as a removable drive at the
// moment of clearing and it holds neither the program, its working folder nor the database; a hard-disk
// folder loses only arhiv.rar and arhiv.arj.
void Command4_Click(Services& services, const Globals& globals, MainWindowPort& port);

// Empties a removable drive: every file (read-only, hidden, system) and folder at any depth; the root stays;
// links removed, never followed; one enumeration per folder; never a folder of another file system mounted
// inside it (left alone, then EBUSY). Throws FsError at the first failure.
void EmptyFolder(FileSystem& fs, const QString& root);

}  // namespace ma
