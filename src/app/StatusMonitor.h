// One pass of the status monitor: the three status lines computed from the target and the file system.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

class QFontMetrics;

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

inline const QColor kGreen(0, 128, 0);
inline const QColor kRed(192, 0, 0);
inline const QColor kDarkBlue(0, 0, 192);

struct StatusLine {
    QString text;
    QColor color;
    bool operator==(const StatusLine&) const = default;
};

struct StatusLines {
    StatusLine pogon;
    StatusLine arhiv;
    std::optional<StatusLine> baza;  // untouched unless the database kind is "A"
};

// The age in whole days past which an archive is stale: setting "Arhiv"/"OpozoriloDni", 7 unless it holds
// a whole number of days of 0 or more.
int staleAfterDays(const Settings& settings);

// Never throws: a drive or file that cannot be read counts as not ready or absent. The archive line is red
// instead of green when the archive is older than staleAfter whole days on the given day (never when
// staleAfter is negative).
StatusLines computeStatus(const Drives& drives, const FileSystem& fs, const LocaleFormat& locale,
                          const Globals& globals, const QString& targetDrive, const QString& targetLocation,
                          const QDate& today = {}, int staleAfter = -1);

// The name by which a person knows a drive: the last part of a mount point ("KLJUC" for "/media/ana/KLJUC"),
// as the desktop names the volume; a drive letter ("e:") and the root stay as they are.
QString driveDisplayName(const QString& drive);
// The names of the drives of a list: each by its last part, except where two would read the same, which
// keep their whole names.
QStringList driveDisplayNames(const QStringList& drives);

// The drive line of a pass ("Pogon " & drive & " je pripravljen" / " ni pripravljen") as a field of the given
// room shows it: the drive by its display name, its end left out where the line would not fit, so that the
// words that say whether it is ready always show. Any other text is returned as it is.
QString fittedDriveLine(const QString& line, const QString& drive, const QFontMetrics& metrics, int room);

}  // namespace ma
