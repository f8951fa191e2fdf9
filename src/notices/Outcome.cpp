/*
 * Turns a RunReport into the staff's sentence: noticeTime writes the moment, noticeText builds on
 * it with the ending, what happened and the advice, and eventIdFor places the exit status in the
 * event log's ID range.
 */
#include "notices/Outcome.h"

namespace ma {

QString noticeTime(const QDateTime& time) {
    return time.date().toString(QStringLiteral("d. M. yyyy")) + QStringLiteral(" ob ") +
           time.time().toString(QStringLiteral("H.mm"));
}

QString noticeText(const RunReport& report) {
    const QString run =
        (report.nightly ? QStringLiteral("Nočno arhiviranje ") : QStringLiteral("Arhiviranje ")) +
        noticeTime(report.started);
    if (report.severity == Severity::Success) {
        return run + QStringLiteral(" je uspelo.");
    }
    QString text = run + (report.severity == Severity::Warning ? QStringLiteral(" se je končalo z opozorilom")
                                                               : QStringLiteral(" ni uspelo"));
    const QString what = report.what.trimmed();
    if (!what.isEmpty()) {
        text += QStringLiteral(": ") + what;
        // A `what` that already ends with '!' or '.' gets no second stop, so "Pogon e: ni
        // pripravljen!" stays as it is, while text without an ending gets a '.'.
        if (!what.endsWith(QLatin1Char('!')) && !what.endsWith(QLatin1Char('.'))) {
            text += QLatin1Char('.');
        }
    } else {
        text += QLatin1Char('.');
    }
    if (!report.advice.isEmpty()) {
        text += QLatin1Char(' ') + report.advice;
    }
    return text;
}

int eventIdFor(int status) {
    return 1000 + status;
}

}  // namespace ma
