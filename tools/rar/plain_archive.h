#pragma once

#include <vector>

#include "inputs.h"
#include "progress.h"

namespace rar {

// Writes the members into the open, empty file `fd` as a plain ZIP archive: members that shrink are
// deflated on all compression threads, the others stored. Complains and returns false on failure.
bool writePlainArchive(int fd, const std::vector<Input>& inputs, Progress& progress);

}  // namespace rar
