// "Arhiviraj": the database (the Access file, or SQL Server's backup files) packed into arhiv.rar on the
// target.
#pragma once

#include "archive/ArchiveRun.h"

namespace ma {

class ArchiveDatabase : private ArchiveRun {
  public:
    ArchiveDatabase(Services& services, const Globals& globals, MainWindowPort& port);
    // The whole run for the current target; it reports its outcome itself. Does nothing while the status
    // timer is stopped (another operation is under way). Tells how it ended.
    RunResult run();
    // Whether the run left the focus in the target's field, where the user must act.
    bool leftFocusInField() const { return fieldFocused_; }

  private:
    void steps();
    void packDatabase(const QString& label);
    // Refusals and failures: log line, error box, then Text2 replaced by CR LF and the text.
    void fail(const QString& logLine, const QString& boxText, const QString& text2);
    void outcome(const QString& text) override;
    bool ask(const QString& question);
    void declined();
    void trap(const FsError& error);
};

}  // namespace ma
