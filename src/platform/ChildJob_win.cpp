#include <QProcess>

#include "platform/Win.h"
#include "platform/WinPath.h"

namespace ma {

namespace {

// One job object for the life of the process, never closed by hand: when the utility ends, however it ends,
// the system closes it and ends every child still in it.
HANDLE childJob() {
    static const HANDLE job = [] {
        HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
        if (h == nullptr) {
            return h;
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(h);
            return HANDLE(nullptr);
        }
        return h;
    }();
    return job;
}

}  // namespace

// QProcess quotes every argument as CommandLineToArgvW reads it back and starts a console program without a
// console window when the utility has none. The child starts suspended, so that it joins the job before it
// runs a single instruction.
ChildJob::ChildJob(QProcess& process, const QByteArray& input) : process_(process), input_(input) {
    process_.setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments* arguments) {
        arguments->flags |= CREATE_SUSPENDED;
        started_ = arguments->processInformation;
    });
}

ChildJob::~ChildJob() = default;

bool ChildJob::adopt() {
    auto* child = static_cast<PROCESS_INFORMATION*>(started_);
    if (child == nullptr) {
        return false;
    }
    const HANDLE job = childJob();
    const bool joined = job != nullptr && ::AssignProcessToJobObject(job, child->hProcess);
    // A child that is not in the job is never let run: the caller ends it.
    return joined && ::ResumeThread(child->hThread) != DWORD(-1);
}

// The input goes through the anonymous pipe that QProcess made for this child alone (it has no name another
// process could open), and the pipe is closed behind it.
bool ChildJob::giveInput() {
    if (!input_.isEmpty()) {
        if (process_.write(input_) != input_.size() || !process_.waitForBytesWritten(-1)) {
            return false;
        }
    }
    return true;
}

}  // namespace ma
