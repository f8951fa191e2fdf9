// From an archive run's ending to its notices: the severity and the advice of each exit status, the report
// the notices are made of, and the window's runs remembered for the logon notice.
#pragma once

#include <QDateTime>

#include "app/RunWatch.h"
#include "archive/ArchiveRun.h"
#include "notices/Outcome.h"

namespace ma {

// How an exit status is told: a success, a warning (an archive was made, but something is amiss) or a
// failure. A status without a row of its own is a failure.
Severity severityOf(int status);
// What the staff are to do after an ending of this status, for a target on a removable drive or not.
QString adviceFor(int status, bool removable);

// The report of one run: its ending, what it logged, its target.
RunReport reportOf(bool nightly, const QDateTime& started, int status, const RunWatch& watch,
                   const QString& targetKind, const QString& targetLocation);

// A run of the window's "Arhiviraj" is remembered as the unattended one is (its failure for the logon
// notice, its success clearing it); one that did not start or that the user declined is no run.
void rememberWindowRun(Settings& settings, const LocaleFormat& locale, const QDateTime& started,
                       RunResult result, const RunWatch& watch);

}  // namespace ma
