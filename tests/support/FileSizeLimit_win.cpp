#include "Doubles.h"

namespace ma::test {

// Windows has no per-process file size limit: the real file system fails its own writes instead.
FileSizeLimit::FileSizeLimit(std::int64_t bytes) {
    WinFileSystem::limitNewFiles(bytes);
}

FileSizeLimit::~FileSizeLimit() {
    WinFileSystem::limitNewFiles(std::nullopt);
}

}  // namespace ma::test
