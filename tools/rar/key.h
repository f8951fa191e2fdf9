// The archive key. It reaches the archiver only on its standard input, and only when the switch -p asks
// for it: a pipe that the caller alone writes to, which no other process can read, where the environment
// and the command line are open to every process of the user.
#pragma once

#include <optional>
#include <string>

namespace rar {

// The longest key taken; a longer input is refused rather than cut.
inline constexpr std::size_t kMaxKeyBytes = 256;

// Keeps what the process holds out of core dumps and away from other processes of the user (their
// debuggers and their reading of its memory and environment). Called before a key is read.
void protectProcessMemory();

// Reads the key from standard input, up to its end or the first line end; nullopt when it cannot be
// read or is longer than kMaxKeyBytes. The bytes read pass through no buffer but the returned string's.
std::optional<std::string> readKeyFromInput();

// Overwrites a string's bytes before it is released.
void wipe(std::string& secret);

}  // namespace rar
