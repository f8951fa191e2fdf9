// "Obnovi": the restore of the Access database from the archive on the chosen target.
#pragma once

#include <QString>
#include <optional>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The click of "Obnovi": every check, the confirmation, the restore code, the safety renames of the live
// database, staging and extraction in the working folder, the move into place and the report. Every
// outcome is reported here; no failure leaves this function.
void Command2_Click(Services& services, const Globals& globals, MainWindowPort& port);

// When the database folder holds medikant.old and no medikant.mdb (a restore cut short by a power cut or a
// killed process), the practice's data may stand only under the safety name: what the staff are told at
// start-up. Nothing when the database is in its place, or for a SQL Server database.
std::optional<QString> onlySafetyCopyNotice(const Globals& globals, const FileSystem& fs);

}  // namespace ma
