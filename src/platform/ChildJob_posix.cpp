#include <QProcess>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "platform/Services.h"

namespace ma {

// The child gets SIGTERM when the utility ends, however it ends (SIGKILL included), so that no archiver goes
// on to finish an archive nobody will test. A utility that ended before the child could ask for that has
// already been replaced as the child's parent: the child then ends at once. It stays in the utility's process
// group, so a stop sent to the group reaches it too.
ChildJob::ChildJob(QProcess& process) : process_(process) {
    const pid_t utility = ::getpid();
    process_.setChildProcessModifier([utility] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != utility) {
            ::_exit(127);
        }
    });
}

bool ChildJob::adopt() {
    return true;
}

}  // namespace ma
