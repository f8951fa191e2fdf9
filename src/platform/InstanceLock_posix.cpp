/*
 * Takes an exclusive, non-blocking flock on a lock file. The open descriptor is the lock and is
 * held until the object is destroyed, so a second acquire returns true at once.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Posix.h"

namespace ma {

InstanceLock::~InstanceLock() {
    if (handle_ >= 0) {
        ::close(int(handle_));  // releases the lock
    }
}

bool InstanceLock::acquire(const QString& path) {
    if (handle_ >= 0) {
        return true;
    }
    // O_NOFOLLOW refuses a symbolic link at the path.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw FsError::of(errno);
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            handle_ = fd;
            return true;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        ::close(fd);
        // The lock is held elsewhere, which is reported as false rather than thrown.
        if (error == EWOULDBLOCK) {
            return false;
        }
        throw FsError::of(error);
    }
}

}  // namespace ma
