// The packing step of the SQL Server variant: backup_script.sql pointed at the program folder, the backup run
// through sqlcmd, and the backup files packed into arhiv.rar in the program folder.
#pragma once

#include <QString>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

inline const QString kAssignmentMarker = QStringLiteral("SET @BackupDirectory = ");
inline const QString kEndMarker = QStringLiteral("DECLARE Database_CURSOR");

// A folder as the body of a T-SQL string literal: every single quote doubled.
QString sqlStringBody(const QString& folder);

// The script's text between the first assignment marker and the first end marker that follows the form
// "'<folder><separator>'" CR LF, without its quote, separator, quote and line end, blanks trimmed.
// Throws FsError when a marker is missing or the end marker does not follow the assignment.
QString scriptBackupFolder(const QString& script);
// The script with the backup folder between the markers replaced by the given folder, in the written form.
QString scriptPointedAt(const QString& script, const QString& folder);

class SqlBackup {
  public:
    SqlBackup(Services& services, const Globals& globals);
    // Rewrites the script when needed, clears old backups of the database folder, runs sqlcmd, then packs
    // the program folder's backups. Judged afterwards only by the archive it leaves; throws FsError.
    void run();

  private:
    void pointScript();
    void clearOldBackups();

    Services& s_;
    const Globals& g_;
};

}  // namespace ma
