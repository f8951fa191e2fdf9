#include "key.h"

#include <cstdlib>
#include <cstring>

namespace rar {

std::string takeKeyFromEnvironment() {
    std::string key;
    if (char* value = std::getenv(kKeyVariable); value != nullptr) {
        key = value;
        ::explicit_bzero(value, std::strlen(value));
    }
    ::unsetenv(kKeyVariable);
    return key;
}

void wipe(std::string& secret) {
    if (!secret.empty()) {
        ::explicit_bzero(secret.data(), secret.size());
    }
    secret.clear();
}

}  // namespace rar
