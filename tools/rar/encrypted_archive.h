#pragma once

#include <string>
#include <vector>

#include "inputs.h"
#include "progress.h"

namespace rar {

// Writes the members into the open, empty file `fd` as a WinZip AES-256 (AE-2) archive, on the same
// compression threads as a plain one: every member that holds data is encrypted as it is written. The
// directory is read back at the end: unless every member that holds data is encrypted the run fails.
// Complains and returns false on failure.
bool writeEncryptedArchive(int fd, const std::vector<Input>& inputs, const std::string& key,
                           Progress& progress);

}  // namespace rar
