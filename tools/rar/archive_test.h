#pragma once

#include <string>

namespace rar {

// `t -y <archive>`: reads every member and checks its CRC-32 (and, for encrypted members, their
// authentication code) without writing anything. Shows the progress on standard output.
// Returns the exit code: 0 only when every member is whole.
int testArchive(const std::string& archivePath, const std::string& key);

}  // namespace rar
