/*
 * Zeroes a secret's bytes with explicit_bzero, then empties the string.
 */
#include "key.h"

#include <cstring>

namespace rar {

void wipe(std::string& secret) {
    if (!secret.empty()) {
        ::explicit_bzero(secret.data(), secret.size());
    }
    secret.clear();
}

}  // namespace rar
