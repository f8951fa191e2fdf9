#include "archive/ExecCmd.h"

namespace ma {

int ExecCmd(ProcessRunner& runner, const Command& command) {
    return runner.run(command);
}

}  // namespace ma
