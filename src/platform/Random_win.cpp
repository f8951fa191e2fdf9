/*
 * Fills count bytes from BCryptGenRandom's system-preferred generator; a zero count returns at
 * once without calling it.
 */
#include "platform/WinPath.h"

#include <bcrypt.h>

#include "platform/Win.h"

namespace ma {

QByteArray systemRandomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (count == 0) {
        return bytes;
    }
    const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), ULONG(count),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error; success and warning codes pass.
    if (status < 0) {
        win::fail(ERROR_GEN_FAILURE);
    }
    return bytes;
}

}  // namespace ma
