// The real services of the system the utility is built for: Posix.h or Win.h, as src/platform/CMakeLists.txt
// chooses it.
#pragma once

#include MA_PLATFORM_HEADER
