#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace rar {

void Progress::start() {
    show(0);
}

void Progress::advance(std::uint64_t bytes) {
    done_ += bytes;
    if (total_ == 0) {
        return;
    }
    // Never 100 before the end: the last step (forcing to disk, renaming) is still to come.
    const auto percent = static_cast<int>(std::min<std::uint64_t>(done_ * 100 / total_, 99));
    if (percent > shown_) {
        show(percent);
    }
}

void Progress::finish() {
    show(100);
}

void Progress::show(int percent) {
    if (percent == shown_) {
        return;
    }
    shown_ = percent;
    char line[8];
    const int length = std::snprintf(line, sizeof line, "%3d%%\n", percent);
    // Written straight to the descriptor, so each line reaches the reader at once. A reader that went
    // away changes nothing (SIGPIPE is ignored).
    const char* at = line;
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        const ssize_t done = ::write(STDOUT_FILENO, at, left);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return;
        }
        at += done;
        left -= static_cast<std::size_t>(done);
    }
}

}  // namespace rar
