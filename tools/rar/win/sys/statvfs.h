// sys/statvfs.h of POSIX: given by posix_win.h on Windows.
#pragma once

#include "posix_win.h"
