#include <QProcess>
#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Services.h"

namespace ma {

// The child gets SIGTERM when the utility ends, however it ends (SIGKILL included), so that no archiver goes
// on to finish an archive nobody will test. A utility that ended before the child could ask for that has
// already been replaced as the child's parent: the child then ends at once. It stays in the utility's process
// group, so a stop sent to the group reaches it too.
// Its input, when it has one, comes through a socket pair made for it alone: a pipe could be opened through
// /proc/<pid>/fd/0 by any process of the user, and its opener would read the key as it is written; a socket
// cannot be opened that way at all.
ChildJob::ChildJob(QProcess& process, const QByteArray& input) : process_(process), input_(input) {
    if (!input_.isEmpty()) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            ours_ = ends[0];
            childs_ = ends[1];
        }
    }
    const pid_t utility = ::getpid();
    const int childs = childs_;
    const bool wantsInput = !input_.isEmpty();
    process_.setChildProcessModifier([utility, childs, wantsInput] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != utility) {
            ::_exit(127);
        }
        // The socket becomes the standard input (dup2 leaves it open across exec); a child that should have
        // had input and cannot get it never runs on an empty one.
        if (wantsInput && (childs < 0 || ::dup2(childs, STDIN_FILENO) < 0)) {
            ::_exit(127);
        }
    });
}

ChildJob::~ChildJob() {
    for (const int fd : {ours_, childs_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool ChildJob::adopt() {
    // The child holds its end now; the utility keeps only its own.
    if (childs_ >= 0) {
        ::close(childs_);
        childs_ = -1;
    }
    return true;
}

bool ChildJob::giveInput() {
    if (input_.isEmpty()) {
        return true;
    }
    if (ours_ < 0) {
        return false;
    }
    const char* data = input_.constData();
    qsizetype left = input_.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::send(ours_, data, std::size_t(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            written = false;
            break;
        }
        data += n;
        left -= n;
    }
    ::close(ours_);
    ours_ = -1;
    return written;
}

}  // namespace ma
