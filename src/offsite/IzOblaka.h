// "medikant-arhiv --iz-oblaka MAPA [IME]": for a practice that lost its computer. On a new installation
// whose settings hold [Oblak] and the recovery sheet's key (or with the key typed on standard input), it
// prints the store's generations, newest first, downloads the newest database archive (or the generation
// named) into the folder MAPA as arhiv.rar (arhivRIP.rar for a RIP archive), and tests it with the key.
#pragma once

#include <QString>
#include <cstdio>
#include <functional>

#include "platform/Platform.h"

namespace ma {

// Exit statuses of --iz-oblaka.
enum FromCloudExit : int {
    kFromCloudDone = 0,      // downloaded, checked and tested with the key
    kFromCloudRefused = 3,   // no [Oblak], settings that cannot be used, no valid key, a folder refused
    kFromCloudNone = 4,      // the store holds no such generation
    kFromCloudSpace = 5,     // not enough space in the folder
    kFromCloudDamaged = 6,   // the download does not match the store, or the archive's test failed
    kFromCloudStopped = 11,  // stopped from outside
    kFromCloudStore = 14,    // the store could not be reached or refused
    kFromCloudUsage = 64,    // the command line was not understood
};

// `readKey` gives a line of standard input (nothing when there is none). Lines for the user go to `out`
// (the generations) and `errors` (progress and what went wrong). Returns the exit status.
int restoreFromCloud(Services& services, const QString& folder, const QString& name, std::FILE* out,
                     std::FILE* errors, const std::function<std::optional<QString>()>& readKey);

}  // namespace ma
