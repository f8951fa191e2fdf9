// Mail to the practice or its support, through libcurl's SMTP: STARTTLS whenever the server offers it (and
// always before a login), SMTPS for smtps://, a login when a user is set. Settings in [Obvestila].
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "notices/Network.h"
#include "platform/Platform.h"

namespace ma {

inline const QString kNoticesSection = QStringLiteral("Obvestila");

struct MailSettings {
    QString server;  // smtp://host:587 or smtps://host:465; empty: no mail
    QString sender;
    QStringList recipients;
    QString user;
    QString password;  // a secret: never logged, shown, or handed to another process
};

// [Obvestila] Streznik, Posiljatelj, Prejemniki (separated by commas), Uporabnik, Geslo.
MailSettings mailSettings(const Settings& settings);

// Stores the password again: one written by hand in the clear (a registry string on Windows) is from then on
// kept protected for the user, as the utility stores every secret.
void keepPasswordProtected(Settings& settings, const MailSettings& mail);

// A subject as mail headers carry text beyond ASCII: RFC 2047 encoded words of UTF-8.
QByteArray encodedHeader(const QString& text);

// Sends one plain-text message (UTF-8, quoted-printable) to every recipient.
Delivery sendMail(const MailSettings& mail, const QString& subject, const QString& body,
                  const NetworkHooks& hooks = {}, const QDateTime& now = QDateTime::currentDateTime());

// "medikant-arhiv --preizkusi-posto": a test message, or what went wrong.
Delivery sendTestMail(Settings& settings, const NetworkHooks& hooks = {});

}  // namespace ma
