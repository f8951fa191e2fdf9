#pragma once

#include <string>
#include <vector>

namespace rar {

// `e -y <archive> [member...]`: extracts the named members (every member when none is named) into the
// current folder without their folders, overwriting; names not in the archive are passed over. Refuses
// before writing anything when the members would not fit in the free space of the current folder's
// file system, or when they are encrypted and `key` is missing or does not fit. Returns the exit code.
int extract(const std::string& archivePath, const std::vector<std::string>& wanted, const std::string& key);

}  // namespace rar
