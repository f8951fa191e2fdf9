/*
 * Sends the notices that surround one archive run. runStarting goes before the run and only pings
 * the monitor's start. runEnded follows in a fixed order: it stores the outcome in the settings,
 * writes an event-log entry when a log is given, pings the monitor, and then mails. A failing
 * channel is told through say_ and never stops the ones after it. The [Obvestila] keys Ping,
 * UspehTedensko and UspehPoslan control the pings and the weekly success mail.
 */
#include "notices/Notifier.h"

#include <QSysInfo>

#include "notices/Heartbeat.h"
#include "notices/LastRun.h"
#include "notices/Mail.h"

namespace ma {

namespace {

const QString kPingKey = QStringLiteral("Ping");
const QString kWeeklyKey = QStringLiteral("UspehTedensko");
const QString kWeeklySentKey = QStringLiteral("UspehPoslan");

QString details(const RunReport& report, const QString& computer) {
    return QStringLiteral("Računalnik: ") + computer + QStringLiteral("\nLokacija arhiva: ") + report.target +
           QStringLiteral("\nIzhodni status: ") + QString::number(report.status) + QLatin1Char('\n');
}

}  // namespace

QString mailSubject(const RunReport& report, const QString& computer) {
    // Every severity other than Success and Warning is worded as a failure.
    const QString run = report.nightly ? QStringLiteral("nočno arhiviranje") : QStringLiteral("arhiviranje");
    const QString how = report.severity == Severity::Success   ? QStringLiteral(" je uspelo")
                        : report.severity == Severity::Warning ? QStringLiteral(" z opozorilom")
                                                               : QStringLiteral(" ni uspelo");
    return QStringLiteral("Medikant Arhiv na ") + computer + QStringLiteral(": ") + run + how;
}

QString mailBody(const RunReport& report, const QString& computer) {
    return noticeText(report) + QStringLiteral("\n\n") + details(report, computer) +
           QStringLiteral("\nDnevnik arhiviranja:\n") + report.log.join(QLatin1Char('\n')) +
           QStringLiteral("\n\n-- \nSporočilo je poslal program Medikant Arhiv.\n");
}

Notifier::Notifier(Settings& settings, const LocaleFormat& locale, const Clock& clock, Say say,
                   const NoticeHooks& hooks)
    : settings_(settings), locale_(locale), clock_(clock), say_(std::move(say)), hooks_(hooks) {}

void Notifier::runStarting() {
    const QString monitor = settings_.get(kNoticesSection, kPingKey).trimmed();
    // An empty Ping setting means no pings at all, neither at the start nor at the end.
    if (monitor.isEmpty()) {
        return;
    }
    const Delivery sent = ping(monitor, Beat::Start, QByteArray(), hooks_.network);
    if (!sent.sent) {
        say_(QStringLiteral("Obvestilo nadzorniku ni bilo poslano: ") + sent.problem, true);
    }
}

void Notifier::runEnded(const RunReport& report) {
    // A settings write that fails is only reported, and the event log, the ping and the mail still
    // follow.
    try {
        rememberRun(settings_, locale_, report);
    } catch (const FsError& e) {
        say_(QStringLiteral("Izida arhiviranja ni bilo mogoče shraniti v nastavitve: ") + e.text(), true);
    }
    const QString computer = QSysInfo::machineHostName();
    if (hooks_.eventLog != nullptr) {
        // Every severity other than Success and Warning is logged as an error.
        const EventKind kind = report.severity == Severity::Success   ? EventKind::Information
                               : report.severity == Severity::Warning ? EventKind::Warning
                                                                      : EventKind::Error;
        // Unlike the mail, the event-log text is given CRLF line ends here.
        const QString text = noticeText(report) + QStringLiteral("\r\n\r\n") + details(report, computer) +
                             QStringLiteral("\r\n") + report.log.join(QStringLiteral("\r\n"));
        if (!hooks_.eventLog->report(kind, eventIdFor(report.status), text)) {
            say_(QStringLiteral("Vpisa v dnevnik dogodkov sistema ni bilo mogoče narediti."), true);
        }
    }
    const QString monitor = settings_.get(kNoticesSection, kPingKey).trimmed();
    if (!monitor.isEmpty()) {
        // A Warning also sends the failure ping: only a full success is reported as one.
        const Beat beat = report.severity == Severity::Success ? Beat::Success : Beat::Failure;
        const QByteArray body = (QStringLiteral("Izhodni status: ") + QString::number(report.status) +
                                 QLatin1Char('\n') + noticeText(report) + QLatin1Char('\n'))
                                    .toUtf8();
        const Delivery sent = ping(monitor, beat, body, hooks_.network);
        if (!sent.sent) {
            say_(QStringLiteral("Obvestilo nadzorniku ni bilo poslano: ") + sent.problem, true);
        }
    }
    mail(report);
}

void Notifier::mail(const RunReport& report) {
    const MailSettings mail = mailSettings(settings_);
    // Without a server nothing is mailed, and the stored password is not rewritten either.
    if (mail.server.isEmpty()) {
        return;  // no server, no mail
    }
    keepPasswordProtected(settings_, mail);
    const QDateTime now = clock_.now();
    if (report.severity == Severity::Success) {
        // On request, a success once a week, so that silence is never taken for good news.
        if (settings_.get(kNoticesSection, kWeeklyKey).trimmed() != QStringLiteral("1")) {
            return;
        }
        // An empty or unparsable UspehPoslan counts as never sent, so this success is mailed.
        const QDateTime sent = QDateTime::fromString(settings_.get(kNoticesSection, kWeeklySentKey).trimmed(),
                                                     QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        // Counts calendar days. With a mail sent on 10.03, a success on 16.03 (6 days) is not
        // mailed, and one on 17.03 (7 days) is.
        if (sent.isValid() && sent.date().daysTo(now.date()) < 7) {
            return;
        }
    }
    const QString computer = QSysInfo::machineHostName();
    const Delivery sent =
        sendMail(mail, mailSubject(report, computer), mailBody(report, computer), hooks_.network, now);
    // After a failed send, UspehPoslan is left as it was, so the next success tries again.
    if (!sent.sent) {
        say_(QStringLiteral("Obvestila po e-pošti ni bilo mogoče poslati: ") + sent.problem, true);
        return;
    }
    say_(QStringLiteral("Obvestilo po e-pošti poslano: ") + mail.recipients.join(QStringLiteral(", ")),
         false);
    if (report.severity == Severity::Success) {
        try {
            // The stored time is later read with the dd.MM.yyyy HH:mm:ss pattern. If the locale
            // writes another form, it reads back as invalid and the next success is mailed again.
            settings_.set(kNoticesSection, kWeeklySentKey, locale_.generalDateTime(now));
        } catch (const FsError&) {
            // Next week's mail may then come a day early: nothing more.
        }
    }
}

}  // namespace ma
