// The RIP archive: every file of the database folder's arhivRIP packed into arhivRIP.rar on the target,
// beside arhiv.rar. Its outcome is added below the database archive's in Text2.
#pragma once

#include "archive/ArchiveRun.h"

namespace ma {

class ArchiveRip : private ArchiveRun {
  public:
    ArchiveRip(Services& services, const Globals& globals, MainWindowPort& port);
    // The whole run; no question is asked and the status timer is left as it is. Tells how it ended.
    RunResult run();
    // Whether the run left the focus in the target's field, where the user must act.
    bool leftFocusInField() const { return fieldFocused_; }
    // When its archive was whole on the target (before its box waited for anybody); invalid when it was not.
    QDateTime finishedAt() const { return finishedAt_; }

  private:
    void steps();
    // Text2 gains an empty line and the text.
    void outcome(const QString& text) override;
    void trap(const FsError& error);
};

}  // namespace ma
