// The packing step of the SQL Server variant: backup_script.sql pointed at the program folder, the backup run
// through sqlcmd, and the backup files packed into arhiv.rar in the program folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

inline const QByteArray kAssignmentMarker = QByteArrayLiteral("SET @BackupDirectory = ");
inline const QByteArray kEndMarker = QByteArrayLiteral("DECLARE Database_CURSOR");

// A folder as the body of a T-SQL string literal: every single quote doubled.
QString sqlStringBody(const QString& folder);

// The script is handled as bytes in the system's encoding, so that whatever lies outside the one line the
// utility writes stays exactly as it was.
// The script's text between the first assignment marker and the first end marker that follows the form
// "'<folder><separator>'" CR LF, without its quote, separator, quote and line end, blanks trimmed.
// Throws FsError when a marker is missing or the end marker does not follow the assignment.
QByteArray scriptBackupFolder(const QByteArray& script);
// The script with the backup folder between the markers replaced by the given folder (already in the
// script's encoding and written as the body of a string), in the written form.
QByteArray scriptPointedAt(const QByteArray& script, const QByteArray& folderBody);
// Throws FsError when the folder cannot be written into the script safely: a control character would break
// the string (a line holding GO ends a batch), and a marker's text would be found in place of the real one.
void checkScriptFolder(const QString& folder);

// What the backup files looked like before they were packed.
struct BackupFiles {
    std::int64_t bytes = 0;          // all of them together
    std::optional<QString> refusal;  // an empty one: nothing was packed
    std::optional<QString> doubt;    // one that does not begin with the backup format's TAPE block
};

class SqlBackup {
  public:
    SqlBackup(Services& services, const Globals& globals);
    // Rewrites the script when needed, clears old backups of the database folder and of the program folder,
    // runs sqlcmd, then packs the program folder's backups, but only when sqlcmd reported success (stale
    // backups are never packed) and none of them is empty. Judged afterwards by the archive it leaves; throws
    // FsError. The packing command passes through decorate (which shows its progress).
    BackupFiles run(const std::function<Command(Command)>& decorate = {});

  private:
    void pointScript();
    BackupFiles lookAtBackups() const;
    void clearOldBackups(const QString& folder);

    Services& s_;
    const Globals& g_;
};

}  // namespace ma
