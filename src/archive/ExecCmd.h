// The one runner of outside programs.
#pragma once

#include "platform/Platform.h"

namespace ma {

// Runs one command without a shell and waits until the child has ended, with no time-out. The window keeps
// repainting meanwhile but takes no input (the real runner sees to that). The result is the child's exit
// status (0: success), or ProcessRunner::kNotRun when it could not start or did not end by itself.
int ExecCmd(ProcessRunner& runner, const Command& command);

}  // namespace ma
