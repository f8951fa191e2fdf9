/*
 * Records each archive run's outcome in the [Arhiv] settings section and builds the notice the
 * staff see at logon from it. rememberRun either clears the three failure keys after a success or
 * overwrites them after any other outcome. lastFailure reads them back, and only a non-empty
 * ZadnjiNeuspeh counts as a stored failure. logonNoticeText joins that failure with a check of
 * ZadnjiArhiv's age, so a stale archive is told even when no failure was stored.
 */
#include "notices/LastRun.h"

namespace ma {

namespace {

const QString kArhiv = QStringLiteral("Arhiv");

// ZadnjiArhiv as the locale writes a general date-time (16.03.2011 14:05:09).
std::optional<QDateTime> lastArchive(const Settings& settings) {
    const QDateTime time = QDateTime::fromString(
        settings.get(kArhiv, QStringLiteral("ZadnjiArhiv")).trimmed(), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // An empty or differently formatted ZadnjiArhiv parses as invalid, and then no staleness is
    // reported at all.
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// "pred 1 dnevom", "pred 2 dnevoma", "pred 9 dnevi".
QString daysAgo(qint64 days) {
    const QString n = QString::number(days);
    // Slovene has a dual: exactly 1 takes the singular and exactly 2 the dual. Every other count,
    // 3 or 21 alike, takes the third form.
    if (days == 1) {
        return QStringLiteral("pred ") + n + QStringLiteral(" dnevom");
    }
    if (days == 2) {
        return QStringLiteral("pred ") + n + QStringLiteral(" dnevoma");
    }
    return QStringLiteral("pred ") + n + QStringLiteral(" dnevi");
}

}  // namespace

void rememberRun(Settings& settings, const LocaleFormat& locale, const RunReport& report) {
    if (report.severity == Severity::Success) {
        // Clears only when a failure time is stored, so a run of successes writes nothing. A
        // leftover text or status without a time stays, but lastFailure ignores it.
        if (!settings.get(kArhiv, kLastFailureKey).isEmpty()) {
            settings.set(kArhiv, kLastFailureKey, QString());
            settings.set(kArhiv, kLastFailureStatusKey, QString());
            settings.set(kArhiv, kLastFailureTextKey, QString());
        }
        return;
    }
    // The text and the status first: a failure is only known once its time is written.
    settings.set(kArhiv, kLastFailureTextKey, noticeText(report));
    settings.set(kArhiv, kLastFailureStatusKey, QString::number(report.status));
    settings.set(kArhiv, kLastFailureKey, locale.generalDateTime(report.started));
}

std::optional<LastFailure> lastFailure(const Settings& settings) {
    LastFailure failure;
    failure.when = settings.get(kArhiv, kLastFailureKey).trimmed();
    if (failure.when.isEmpty()) {
        return std::nullopt;
    }
    // A missing or non-numeric status reads as 0.
    failure.status = settings.get(kArhiv, kLastFailureStatusKey).trimmed().toInt();
    failure.text = settings.get(kArhiv, kLastFailureTextKey).trimmed();
    // A stored time with no text still produces a notice, e.g. "Zadnje arhiviranje (12.12.2026
    // 19:30:00) ni uspelo.".
    if (failure.text.isEmpty()) {
        failure.text = QStringLiteral("Zadnje arhiviranje (") + failure.when + QStringLiteral(") ni uspelo.");
    }
    return failure;
}

QString logonNoticeText(const Settings& settings, const QDateTime& now, int staleAfterDays) {
    QString text;
    if (const std::optional<LastFailure> failure = lastFailure(settings)) {
        text = failure->text;
    }
    const std::optional<QDateTime> archived = lastArchive(settings);
    // Counts calendar dates, not 24-hour spans: 16.03 at 23:59 to 17.03 at 00:01 is 1 day. An
    // archive dated in the future gives a negative age and is never stale.
    const qint64 age = archived ? archived->date().daysTo(now.date()) : 0;
    // A negative staleAfterDays turns the check off. With 3, an archive of 10.03 is stale on 14.03
    // (age 4 > 3) but not on 13.03.
    if (archived && staleAfterDays >= 0 && age > staleAfterDays) {
        const QString stale = QStringLiteral("Zadnji arhiv je bil izdelan ") + noticeTime(*archived) +
                              QStringLiteral(", ") + daysAgo(age) + QLatin1Char('.');
        // A failure text already says what happened, so only the stale sentence is added. The
        // instruction to press ARHIVIRAJ goes only into a notice about staleness alone, and its
        // wording depends on whether LOKACIJA is exactly "ZIP".
        if (!text.isEmpty()) {
            text += QLatin1Char(' ') + stale;
        } else {
            const bool zip = settings.get(kArhiv, QStringLiteral("LOKACIJA")) == QStringLiteral("ZIP");
            text = stale +
                   (zip ? QStringLiteral(" Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ.")
                        : QStringLiteral(" Odprite program Medikant Arhiv in pritisnite gumb ARHIVIRAJ."));
        }
    }
    return text;
}

}  // namespace ma
