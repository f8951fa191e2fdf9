/*
 * Turns a stop request into RunStopped, both while a child program runs and between steps.
 */
#include "archive/ExecCmd.h"

namespace ma {

int ExecCmd(ProcessRunner& runner, const Command& command) {
    const int status = runner.run(command);
    if (status == ProcessRunner::kStopped) {
        throw RunStopped{};
    }
    return status;
}

void stopPoint() {
    if (stopRequested()) {
        throw RunStopped{};
    }
}

}  // namespace ma
