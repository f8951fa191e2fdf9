// The outcome of the last archive run, kept in [Arhiv] beside ZadnjiArhiv: the last run that did not
// succeed (when it began, its exit status and its notice), cleared by the next success. The logon notice
// and the main window's start tell it, and a stale archive, until then.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "notices/Outcome.h"
#include "platform/Platform.h"

namespace ma {

inline const QString kLastFailureKey = QStringLiteral("ZadnjiNeuspeh");
inline const QString kLastFailureStatusKey = QStringLiteral("ZadnjiNeuspehStatus");
inline const QString kLastFailureTextKey = QStringLiteral("ZadnjiNeuspehOpis");

struct LastFailure {
    QString when;  // the run's start, as ZadnjiArhiv writes a time ("12.12.2026 19:30:00")
    int status = 0;
    QString text;  // the notice, as the staff are told it
};

// A success clears the remembered failure; anything else takes its place. Throws FsError when the settings
// cannot be written.
void rememberRun(Settings& settings, const LocaleFormat& locale, const RunReport& report);

std::optional<LastFailure> lastFailure(const Settings& settings);

// What the staff must be told when they log on and when the window starts: the last failure, and an
// archive older than staleAfterDays whole days (by ZadnjiArhiv) even when no run failed, since the run
// may never have started. Empty when the last run succeeded and its archive is fresh.
QString logonNoticeText(const Settings& settings, const QDateTime& now, int staleAfterDays);

}  // namespace ma
