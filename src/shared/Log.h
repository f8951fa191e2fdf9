// The operation log: one line per event in the working folder.
#pragma once

#include <QString>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

inline const QString kCrLf = QStringLiteral("\r\n");

// Appends the text and CR LF to the log, creating the working folder and the file when missing.
// Throws FsError when the folder or the file cannot be written.
void writeLog(FileSystem& fs, const Globals& globals, const QString& text);

// At start-up: a log above 10,500 bytes (its length in thousands, rounded half to even, above 10) is deleted,
// read-only or not, and a new one begins with "Počiščen LOG " and the date. Returns whether it trimmed.
bool trimLog(FileSystem& fs, const Globals& globals, const QString& today);

}  // namespace ma
