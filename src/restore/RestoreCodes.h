// The restore codes: the text an entered restore password is tested against.
#pragma once

#include <QString>

#include "platform/Platform.h"

namespace ma {

// The fixed form: 1012 entries of six decimal digits, separated by single commas, 7083 characters in all.
// Entry k (0 to 1011) is the six characters at position 7k.
inline constexpr int kRestoreCodeCount = 1012;
inline constexpr int kRestoreCodesLength = 7 * kRestoreCodeCount - 1;

// The list built into the program.
QString builtInRestoreCodes();

// Whether a text has the fixed form of the list.
bool hasRestoreCodeForm(const QString& codes);

// The codes in force: the setting "Arhiv"/"Kode", whose default is the built-in list. A stored value that
// does not have the fixed form is not used (the built-in list is), so a damaged setting can neither let
// every entry through nor lock the practice out.
QString restoreCodes(const Settings& settings);

// The acceptance test: true when the six digits of any entry occur anywhere in the entered text (letter
// case ignored). Every entry is tested.
bool acceptsRestoreCode(const QString& codes, const QString& entered);

}  // namespace ma
