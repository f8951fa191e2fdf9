#pragma once

#include <string>

namespace rar {

// `e -y <archive>`: extracts every file member into the current folder without its folders,
// overwriting. Returns the exit code.
int extract(const std::string& archivePath);

}  // namespace rar
