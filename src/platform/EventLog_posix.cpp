#include "platform/Posix.h"

namespace ma {

// The journal takes the unattended run's standard error, each line with its priority: nothing to add here.
bool SystemEventLog::report(EventKind, int, const QString&) {
    return true;
}

}  // namespace ma
