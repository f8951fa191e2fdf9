#include <windows.h>

#include "key.h"

namespace rar {

void protectProcessMemory() {
    // No crash dialog that would keep the process, and the key it holds, waiting on the screen; Windows
    // writes no dump of a crashed program unless an administrator has asked for local dumps.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

std::optional<std::string> readKeyFromInput() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
        return std::nullopt;
    }
    std::string key;
    key.reserve(kMaxKeyBytes + 1);  // never reallocated, so no copy of the key is left behind
    char byte = 0;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input, &byte, 1, &got, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) {
                break;  // the writer closed its end: the input is over
            }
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
