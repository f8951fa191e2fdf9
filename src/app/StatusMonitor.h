// One pass of the status monitor: the three status lines computed from the target and the file system.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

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

// Never throws: a drive or file that cannot be read counts as not ready or absent.
StatusLines computeStatus(const Drives& drives, const FileSystem& fs, const LocaleFormat& locale,
                          const Globals& globals, const QString& targetDrive, const QString& targetLocation);

}  // namespace ma
