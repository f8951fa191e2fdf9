#include <atomic>
#include <csignal>

#include <sys/prctl.h>

#include "platform/Platform.h"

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

void protectProcessMemory() {
    // Not dumpable: no core file, and /proc/<pid>/mem, environ and the like belong to root from now on.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace ma
