// The archive run with nobody at the computer: "medikant-arhiv --arhiviraj", started by a timer from the
// program folder. It makes the same checks and the same run as the window's "Arhiviraj" to the stored
// target, shows no window and no box, and tells how it ended by its exit status.
#pragma once

#include <QString>
#include <cstdio>

#include "archive/ArchiveRun.h"
#include "notices/Notifier.h"
#include "platform/Platform.h"

namespace ma {

// Exit statuses of the unattended run, one per kind of ending.
enum UnattendedExit : int {
    kExitArchived = 0,         // every archive of the run is on the target and tested
    kExitDriveNotReady = 2,    // the stored drive is not there or not ready
    kExitRefused = 3,          // start-up or the run refused (no database, forbidden folder, no archiver)
    kExitPacking = 4,          // no archive was made (the archiver or the SQL Server backup failed)
    kExitSpace = 5,            // the archive does not fit on the target
    kExitCopyOrTest = 6,       // safety copy, old archive, copy to the target or its test failed
    kExitErrorTrap = 7,        // a file operation failed
    kExitAnotherInstance = 8,  // another Medikant Arhiv runs for this program folder
    kExitNoTarget = 9,         // no archive was ever made here: no stored target
    kExitNeedsAPerson = 10,    // a question came up that only a person may answer
    kExitStopped = 11,  // stopped from outside (SIGTERM, SIGINT, SIGHUP): the previous archive put back
    kExitDatabaseRefused = 12,  // the database does not look like one: nothing archived, every archive kept
    kExitDoubtful = 13,  // archived, but the database looked unlike the last one: no restore point let go
    kExitOffsite = 14,   // the archives are on the target, their off-site copy failed or was refused
    kExitUsage = 64,     // the command line was not understood
};

// The text of --help, with the exit statuses.
QString commandLineHelp();

// The exit status for how an archive run ended.
int exitFor(RunResult result);

// The whole unattended run with the given services (their Prompts are replaced by the run's own, which
// answer the two questions of "Arhiviraj" with Yes and show nothing). Every log line is also written to
// errors, with its syslog priority. Then its notices: remembered, the event log, the monitor, mail.
// Returns the exit status, which the notices never change.
int runUnattended(Services& services, std::FILE* errors, const NoticeHooks& notices = {});

}  // namespace ma
