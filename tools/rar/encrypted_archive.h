#pragma once

#include <string>
#include <vector>

#include "inputs.h"
#include "progress.h"

namespace rar {

// Writes the members into the open, empty file `fd` as a ZIP archive whose members are encrypted with
// WinZip AES-256 under `key`, through libarchive (on one thread: minizip cannot encrypt this way).
// Members that shrink are deflated, the others stored. The result is read back to make sure every
// member that holds data really is encrypted. Complains and returns false on failure.
bool writeEncryptedArchive(int fd, const std::vector<Input>& inputs, const std::string& key,
                           Progress& progress);

}  // namespace rar
