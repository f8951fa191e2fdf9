// "Obnovi": the restore of the Access database from the archive on the chosen target.
#pragma once

#include <QString>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The click of "Obnovi": every check, the confirmation, the restore code, the safety renames of the live
// database, staging and extraction in the working folder, the move into place and the report. Every
// outcome is reported here; no failure leaves this function.
void Command2_Click(Services& services, const Globals& globals, MainWindowPort& port);

}  // namespace ma
