#include <sys/random.h>

#include <cerrno>

#include "platform/Posix.h"

namespace ma {

QByteArray systemRandomBytes(int count) {
    QByteArray bytes(count, '\0');
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        // Blocks only until the system's source has been seeded once after boot.
        const ssize_t got = ::getrandom(bytes.data() + filled, std::size_t(bytes.size() - filled), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw FsError::of(error);
        }
        filled += got;
    }
    return bytes;
}

}  // namespace ma
