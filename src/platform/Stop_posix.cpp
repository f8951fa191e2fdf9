#include <QProcess>
#include <atomic>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "platform/Posix.h"

namespace ma {

namespace {

std::atomic<bool> gStopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void noteStop(int) {
    gStopRequested.store(true);
}

}  // namespace

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool stopRequested() {
    return gStopRequested.load();
}

void requestStop() {
    gStopRequested.store(true);
}

void clearStopRequest() {
    gStopRequested.store(false);
}

void tieToUtility(QProcess& process) {
    // The child gets SIGTERM when the utility ends, however it ends (SIGKILL included), so that no archiver
    // goes on to finish an archive nobody will test. A utility that ended before the child could ask for that
    // has already been replaced as the child's parent: the child then ends at once.
    const pid_t utility = ::getpid();
    process.setChildProcessModifier([utility] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != utility) {
            ::_exit(127);
        }
    });
}

void protectProcessMemory() {
    // Not dumpable: no core file, and /proc/<pid>/mem, environ and the like belong to root from now on.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace ma
