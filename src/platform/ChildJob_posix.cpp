#include "platform/Services.h"

namespace ma {

// A child here needs nothing beyond QProcess.
ChildJob::ChildJob(QProcess& process) : process_(process) {}

bool ChildJob::adopt() {
    return true;
}

}  // namespace ma
