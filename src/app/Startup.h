// What every start of the utility checks, with a window or without one.
#pragma once

#include <QString>
#include <optional>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The module globals from the settings: the program folder, the database folder (the program folder when
// none is set) and the database kind. The SQL Server configuration is read separately (MedikantIni.h).
Globals startupGlobals(const Settings& settings, const QString& programFolder);

// The SQL Server server, database and DSN of the globals, read from Medikant.ini as readSqlConfig reads
// them. Throws FsError as it does; the globals are then left as they were.
void readSqlGlobals(Globals& globals, FileSystem& fs, const Settings& settings, Prompts& prompts);

// What a start-up error that does not stop the start says: "Napaka pri zagonu programa: n - text".
QString startupErrorText(const FsError& error);

// A start that is refused: the text of its box and, where one is written, its log line.
struct StartRefusal {
    QString text;
    QString logLine;
};

// Started from the desktop, or by a shortcut whose working folder is the desktop.
std::optional<StartRefusal> placeRefusal(const Globals& globals, const FileSystem& fs);
// No archiver beside the program, or for SQL Server no backup script in the database folder.
std::optional<StartRefusal> toolRefusal(const Globals& globals, const FileSystem& fs);

}  // namespace ma
