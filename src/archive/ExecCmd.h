// The one runner of outside programs.
#pragma once

#include "platform/Platform.h"

namespace ma {

// Runs one command without a shell and waits until the child has ended, with no time-out. The window keeps
// repainting meanwhile but takes no input (the real runner sees to that). The result is only the wait's
// status: callers judge success by the files the child left behind.
int ExecCmd(ProcessRunner& runner, const Command& command);

}  // namespace ma
