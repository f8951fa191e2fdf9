// The archive key: handed to the archiver only through its environment, never on the command line.
#pragma once

#include <string>

namespace rar {

// The environment variable that carries the key.
inline constexpr const char* kKeyVariable = "MEDIKANT_KLJUC";

// Takes the key out of the environment: reads it, overwrites its bytes in the process's environment
// block and removes the variable, so that neither this process's environment nor any child's holds it.
// Returns "" when there is none.
std::string takeKeyFromEnvironment();

// Overwrites a string's bytes before it is released.
void wipe(std::string& secret);

}  // namespace rar
