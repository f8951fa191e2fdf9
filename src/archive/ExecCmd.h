// The one runner of outside programs.
#pragma once

#include "platform/Platform.h"

namespace ma {

// Thrown where a run must end because the utility was asked to stop (a logoff, a shutdown, SIGTERM): the
// run's own error path then puts back what it took away.
struct RunStopped {};

// Runs one command without a shell and waits until the child has ended, with no time-out. The window keeps
// repainting meanwhile but takes no input (the real runner sees to that). The result is the child's exit
// status (0: success), or ProcessRunner::kNotRun when it could not start or did not end by itself. Throws
// RunStopped when the utility was asked to stop while the child ran (the child has then been stopped).
int ExecCmd(ProcessRunner& runner, const Command& command);

// Throws RunStopped when the utility has been asked to stop.
void stopPoint();

}  // namespace ma
