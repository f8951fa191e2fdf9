// The "Arhiviraj" button (Command1 of the main window).
#pragma once

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The database archive, then the RIP archive when the database folder holds arhivRIP, then the window is
// idle again. Nothing happens while the status timer is stopped: another operation is under way.
void Command1_Click(Services& services, const Globals& globals, MainWindowPort& port);

}  // namespace ma
