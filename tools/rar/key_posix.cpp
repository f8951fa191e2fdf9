#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include "key.h"

namespace rar {

void protectProcessMemory() {
    // Not dumpable: no core file, and /proc/<pid>/mem, environ and the like belong to root from now on.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

std::optional<std::string> readKeyFromInput() {
    std::string key;
    key.reserve(kMaxKeyBytes + 1);  // never reallocated, so no copy of the key is left behind
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            wipe(key);
            return std::nullopt;
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        if (key.size() == kMaxKeyBytes) {
            wipe(key);
            byte = 0;
            return std::nullopt;
        }
        key.push_back(byte);
    }
    if (!key.empty() && key.back() == '\r') {
        key.pop_back();
    }
    byte = 0;
    return key;
}

}  // namespace rar
