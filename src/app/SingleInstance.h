// One running utility per program folder: two at once would share the working folder and its archives.
#pragma once

#include "platform/Platform.h"
#include "platform/Real.h"

namespace ma {

// The file the lock is held on, in the working folder.
QString instanceLockFile(const QString& programFolder);

// Takes the lock for this program folder; false when another running utility holds it. A lock that cannot
// be taken for another reason (a working folder that cannot be written) does not keep the utility from
// starting: the operations report that themselves.
bool claimInstance(InstanceLock& lock, FileSystem& fs, const QString& programFolder);

// The box of a second start.
void refuseSecondInstance(Prompts& prompts);

}  // namespace ma
