// How an archive run ended, in the words the staff and their support are told it in.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace ma {

// How a run ended for whoever must be told: every archive made, archives made with a warning, or a failure
// (refusals included). A warning is told as a failure is: by mail, at logon and to the monitor.
enum class Severity { Success, Warning, Failure };

// What the notices of one archive run tell.
struct RunReport {
    bool nightly = true;  // the unattended run; otherwise the window's "Arhiviraj"
    QDateTime started;
    int status = 0;  // the unattended run's exit status for this ending
    Severity severity = Severity::Success;
    QString what;     // what happened, in the run's own words ("Pogon e: ni pripravljen!")
    QString advice;   // what the staff are to do ("Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ.")
    QString target;   // the target as the log names it ("ZIP e:", "DISK c:\arhiv")
    QStringList log;  // the run's lines of the log
};

// A moment as the notices write it: "12. 12. 2026 ob 19.30".
QString noticeTime(const QDateTime& time);

// The one sentence that tells the staff how the run ended and what to do: "Nočno arhiviranje 12. 12. 2026
// ob 19.30 ni uspelo: Pogon e: ni pripravljen! Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ."
QString noticeText(const RunReport& report);

// The fixed ID of an ending in the system's event log: 1000 and the exit status (1000 success, 1002 the
// drive not ready, ...).
int eventIdFor(int status);

}  // namespace ma
