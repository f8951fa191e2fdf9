// The notices of an unattended run: after its own outcome is settled, and never changing it, the outcome is
// remembered for the logon notice, written to the system's event log, pinged to the monitor and mailed to
// the practice or its support. What cannot be sent is logged.
#pragma once

#include <QString>
#include <functional>

#include "notices/Network.h"
#include "notices/Outcome.h"
#include "platform/Platform.h"

namespace ma {

// What the caller of an unattended run gives its notices beyond the settings.
struct NoticeHooks {
    EventLog* eventLog = nullptr;  // the system's (main gives it); none: nothing is written there
    NetworkHooks network;          // tests only
};

// The subject and the body of a run's mail: the notice, the computer, the target, the exit status and the
// run's log lines (which never hold a key or a password).
QString mailSubject(const RunReport& report, const QString& computer);
QString mailBody(const RunReport& report, const QString& computer);

class Notifier {
  public:
    // A line for the run's log; problem: a notice that did not go out.
    using Say = std::function<void(const QString& line, bool problem)>;

    Notifier(Settings& settings, const LocaleFormat& locale, const Clock& clock, Say say,
             const NoticeHooks& hooks = {});

    // The run begins: the monitor's /start.
    void runStarting();
    // The run has ended: remembered, the event log, the monitor, and mail on every failure and warning (and
    // once a week on success when [Obvestila] UspehTedensko is 1).
    void runEnded(const RunReport& report);

  private:
    void mail(const RunReport& report);
    Settings& settings_;
    const LocaleFormat& locale_;
    const Clock& clock_;
    Say say_;
    NoticeHooks hooks_;
};

}  // namespace ma
