#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <atomic>

#include "platform/Platform.h"

namespace ma {

namespace {

std::atomic<bool> gStopRequested{false};

// A console's close, a logoff or a shutdown (and Ctrl+C, Ctrl+Break) only notes the stop: the run under way
// ends its step as a failure and puts the previous archive back. For the events after which the system ends
// the process as soon as the handler returns, the handler does not return: the process ends when the run
// has, from its main thread.
BOOL WINAPI noteStop(DWORD event) {
    gStopRequested.store(true);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        ::Sleep(INFINITE);
    }
    return TRUE;
}

// The window's side of a logoff or a shutdown: the session's end is noted as a stop and held up until the
// utility has ended (the run puts the previous archive back, then the window closes); Windows shows the
// utility among the programs that keep it waiting meanwhile, and goes on once it has ended.
class SessionEnd : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG") {
            return false;
        }
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message == WM_QUERYENDSESSION) {
            gStopRequested.store(true);
            *result = FALSE;
            return true;
        }
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE) {
            gStopRequested.store(true);
        }
        return false;
    }
};

}  // namespace

void installStopHandlers() {
    ::SetConsoleCtrlHandler(noteStop, TRUE);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        static SessionEnd sessionEnd;
        application->installNativeEventFilter(&sessionEnd);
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
    // No crash dialog that would keep the process, and what it holds, waiting on the screen; Windows writes
    // no dump of a crashed program unless an administrator has asked for local dumps.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

}  // namespace ma
