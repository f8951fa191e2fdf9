#pragma once

#include <string>
#include <vector>

namespace rar {

// `a <name> <file or pattern>...`: writes <name>.rar holding the named files under their own names,
// encrypted when `key` is not empty. Shows the progress on standard output. Returns the exit code.
int pack(const std::string& archiveName, const std::vector<std::string>& inputs, const std::string& key);

}  // namespace rar
