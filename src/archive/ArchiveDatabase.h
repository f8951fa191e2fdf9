// "Arhiviraj": the database (the Access file, or SQL Server's backup files) packed into arhiv.rar on the
// target.
#pragma once

#include "archive/ArchiveRun.h"
#include "archive/SqlBackup.h"

namespace ma {

class ArchiveDatabase : private ArchiveRun {
  public:
    ArchiveDatabase(Services& services, const Globals& globals, MainWindowPort& port);
    // The whole run for the current target; it reports its outcome itself. Does nothing while the status
    // timer is stopped (another operation is under way). Tells how it ended.
    RunResult run();
    // Whether the run left the focus in the target's field, where the user must act.
    bool leftFocusInField() const { return fieldFocused_; }
    // When its archive was whole on the target (before its box waited for anybody); invalid when it was not.
    QDateTime finishedAt() const { return finishedAt_; }

  private:
    void steps();
    void packDatabase(const QString& label);
    // The Access database must look like one before it may become an archive.
    bool databaseRefused();
    // After packing: whether the database looked unlike the last one archived.
    void judgePacked();
    std::optional<QString> packingRefused() const override { return backups_.refusal; }
    // Refusals and failures: log line, error box, then Text2 replaced by CR LF and the text.
    void fail(const QString& logLine, const QString& boxText, const QString& text2);
    void outcome(const QString& text) override;
    bool ask(const QString& question);
    void declined();
    void trap(const FsError& error);

    BackupFiles backups_;           // what SQL Server's backup files looked like
    std::optional<QString> doubt_;  // why the database looked unlike the last one archived
    std::int64_t databaseBytes_ = 0;
    std::int64_t archiveBytes_ = 0;
};

}  // namespace ma
