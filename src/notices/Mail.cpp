/*
 * Sends notice mail over SMTP through libcurl. mailSettings reads the [Obvestila] values. sendMail
 * checks the server URL, the sender and every recipient before any connection, then puts the login
 * and TLS policy, the envelope, the headers and one quoted-printable text part onto a CurlTransfer
 * and performs it. During the transfer onDebug fills a Conversation with the last command sent and
 * the first refusal received. When the transfer fails, problemOf reads that Conversation together
 * with the curl code and turns them into one Slovene sentence. sendTestMail builds a fixed test
 * message from the same settings.
 */
#include "notices/Mail.h"

#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include "notices/Curl.h"

namespace ma {

namespace {

// A mail server that does not answer holds the run's end up this long at most.
constexpr long kMailSeconds = 60;

// An address from the settings as it may go into a command and a header: no line breaks, no brackets, no
// separators that would make it two.
bool plainAddress(const QString& address) {
    // An address without '@' is refused outright. Beyond that only the characters are checked, not
    // the form.
    if (!address.contains(QLatin1Char('@'))) {
        return false;
    }
    for (const QChar c : address) {
        // Rejects space and every control character (below 0x21), DEL, angle brackets, comma,
        // semicolon and double quote. "a b@x" and "a@x,b@y" both fail; characters beyond ASCII
        // pass.
        if (c.unicode() < 0x21 || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char(',') ||
            c == QLatin1Char(';') || c == QLatin1Char('"') || c.unicode() == 0x7f) {
            return false;
        }
    }
    return true;
}

// What the conversation with the server last said and was told, so that a refusal names its address. The
// login's lines are never kept.
struct Conversation {
    // A full MAIL FROM or RCPT TO line, a bare verb for the other known commands, or empty for
    // anything else.
    QByteArray lastCommand;
    QByteArray refusedCommand;  // the command the server refused first, and its answer
    QByteArray refusal;
};

// Called by libcurl for every verbose line of the transfer; it must return 0.
int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* talk = static_cast<Conversation*>(user);
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (type == CURLINFO_HEADER_OUT) {
        // The verb alone of anything but MAIL and RCPT: a login's lines (and their credentials) are not kept.
        const QByteArray upper = line.toUpper();
        if (upper.startsWith("MAIL FROM:") || upper.startsWith("RCPT TO:")) {
            talk->lastCommand = line;
        } else {
            talk->lastCommand.clear();
            // Commands outside this list, and the lines of an AUTH exchange after its verb, leave
            // lastCommand empty, so a refusal after them names no address.
            for (const char* verb : {"EHLO", "HELO", "STARTTLS", "AUTH", "DATA", "QUIT"}) {
                if (upper.startsWith(verb)) {
                    talk->lastCommand = verb;
                }
            }
        }
    } else if (type == CURLINFO_HEADER_IN && !line.isEmpty() && talk->refusal.isEmpty()) {
        // A received block may hold several reply lines, so only its last line is taken. With no
        // '\n', lastIndexOf gives -1 and the whole line is used.
        const QByteArray reply = line.mid(line.lastIndexOf('\n') + 1).trimmed();
        if (reply.startsWith('4') || reply.startsWith('5')) {
            talk->refusedCommand = talk->lastCommand;
            talk->refusal = reply;
        }
    }
    return 0;
}

// Text between the first open character and the next close character after it, e.g. "RCPT
// TO:<a@b>" gives "a@b". It is empty when either character is missing.
QString between(const QByteArray& text, char open, char close) {
    const qsizetype from = text.indexOf(open);
    const qsizetype to = text.indexOf(close, from + 1);
    return from >= 0 && to > from ? QString::fromUtf8(text.mid(from + 1, to - from - 1)) : QString();
}

// Curl codes with their own explanation come first. Otherwise a refusal is reported by the command
// it answered (a recipient, then the sender, then any other). Only when nothing was refused does
// it fall back to libcurl's own detail text.
QString problemOf(CURLcode code, const QUrl& url, const Conversation& talk, const CurlTransfer& transfer) {
    const QString host = url.host();
    const QString reply = QString::fromUtf8(talk.refusal);
    const bool refused = !reply.isEmpty();
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return QStringLiteral("Naslov strežnika za pošto ni pravilen: ") + url.toString() +
                   QStringLiteral(" (pravilen je na primer smtp://strežnik:587 ali smtps://strežnik:465).");
        case CURLE_COULDNT_RESOLVE_HOST:
            return QStringLiteral("Strežnika za pošto ") + host + QStringLiteral(" ni mogoče najti.");
        case CURLE_COULDNT_CONNECT:
            return QStringLiteral("Strežnik za pošto ") + host + QLatin1Char(':') +
                   QString::number(url.port(url.scheme() == QStringLiteral("smtps") ? 465 : 25)) +
                   QStringLiteral(" ni dosegljiv.");
        case CURLE_OPERATION_TIMEDOUT:
            return QStringLiteral("Strežnik za pošto ") + host + QStringLiteral(" se ni odzval.");
        case CURLE_LOGIN_DENIED:
            return QStringLiteral("Strežnik za pošto je zavrnil prijavo: uporabnik ali geslo ni pravilno") +
                   (refused ? QStringLiteral(" (") + reply + QStringLiteral(").") : QStringLiteral("."));
        case CURLE_USE_SSL_FAILED:
            return QStringLiteral(
                "Strežnik za pošto ne ponuja šifrirane povezave (STARTTLS), zato se program nanj ni "
                "prijavil.");
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
            return QStringLiteral(
                       "Šifrirane povezave s strežnikom za pošto ni bilo mogoče vzpostaviti: "
                       "njegovega potrdila ni mogoče preveriti (") +
                   transfer.detail(code) + QStringLiteral(").");
        default:
            break;
    }
    // The comparison uses upper case, so a lower-case "rcpt to:" line is matched too.
    if (refused && talk.refusedCommand.toUpper().startsWith("RCPT TO:")) {
        return QStringLiteral("Strežnik za pošto je zavrnil prejemnika ") +
               between(talk.refusedCommand, '<', '>') + QStringLiteral(" (") + reply + QStringLiteral(").");
    }
    if (refused && talk.refusedCommand.toUpper().startsWith("MAIL FROM:")) {
        return QStringLiteral("Strežnik za pošto je zavrnil pošiljatelja ") +
               between(talk.refusedCommand, '<', '>') + QStringLiteral(" (") + reply + QStringLiteral(").");
    }
    if (refused) {
        return QStringLiteral("Strežnik za pošto je zavrnil sporočilo (") + reply + QStringLiteral(").");
    }
    return QStringLiteral("Napaka pri pošiljanju pošte: ") + transfer.detail(code) + QLatin1Char('.');
}

// Text with CR LF line ends, as mail has them.
QByteArray mailLines(const QString& text) {
    QString crlf = text;
    // CRLF is first reduced to LF so that it is not doubled. "a\r\nb\n" becomes "a\nb\n" and then
    // "a\r\nb\r\n"; a lone CR is left as it is.
    crlf.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return crlf.toUtf8();
}

}  // namespace

MailSettings mailSettings(const Settings& settings) {
    MailSettings mail;
    mail.server = settings.get(kNoticesSection, QStringLiteral("Streznik")).trimmed();
    mail.sender = settings.get(kNoticesSection, QStringLiteral("Posiljatelj")).trimmed();
    // Blank entries are dropped, so "a@x, ,b@y," gives two recipients.
    for (const QString& address :
         settings.get(kNoticesSection, QStringLiteral("Prejemniki")).split(QLatin1Char(','))) {
        if (!address.trimmed().isEmpty()) {
            mail.recipients.append(address.trimmed());
        }
    }
    mail.user = settings.get(kNoticesSection, QStringLiteral("Uporabnik")).trimmed();
    // Unlike the other values, the password is not trimmed: surrounding spaces stay part of it.
    mail.password = settings.get(kNoticesSection, QStringLiteral("Geslo"));
    return mail;
}

void keepPasswordProtected(Settings& settings, const MailSettings& mail) {
    if (mail.password.isEmpty()) {
        return;
    }
    // A failed write does not stop the mail, since sending uses the value already read.
    try {
        settings.set(kNoticesSection, QStringLiteral("Geslo"), mail.password);
    } catch (const FsError&) {
        // Read as it stands; protected at a later try.
    }
}

QByteArray encodedHeader(const QString& text) {
    bool ascii = true;
    for (const QChar c : text) {
        // Any control character, and anything beyond ASCII, forces encoding. Plain printable ASCII
        // goes out as it is.
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    }
    if (ascii) {
        return text.toLatin1();
    }
    // Encoded words of at most 75 characters: up to 45 bytes of UTF-8 each, never splitting a character.
    QByteArrayList words;
    QByteArray chunk;
    // Works by code point so that a surrogate pair is never split: each point gives 1 to 4 UTF-8
    // bytes.
    const QList<uint> points = text.toUcs4();
    for (const uint point : points) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t*>(&point), 1).toUtf8();
        // 45 bytes become 60 Base64 characters, plus 12 for "=?UTF-8?B?" and "?=", which makes 72
        // (75 at most). For 50 two-byte characters, the chunks are 44, 44 and 12 bytes, since 44 +
        // 2 > 45 closes a chunk.
        if (chunk.size() + bytes.size() > 45) {
            words.append(chunk);
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty()) {
        words.append(chunk);
    }
    QByteArrayList encoded;
    for (const QByteArray& word : words) {
        encoded.append("=?UTF-8?B?" + word.toBase64() + "?=");
    }
    // CRLF plus a space folds the header, so each encoded word stays on its own continuation line.
    return encoded.join("\r\n ");
}

Delivery sendMail(const MailSettings& mail, const QString& subject, const QString& body,
                  const NetworkHooks& hooks, const QDateTime& now) {
    // Every check here fails before any connection is made, and each message names the [Obvestila]
    // key to correct.
    if (mail.server.isEmpty()) {
        return {false, QStringLiteral("Strežnik za pošto ni nastavljen ([Obvestila] Streznik).")};
    }
    const QUrl url(mail.server, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QStringLiteral("smtp") && url.scheme() != QStringLiteral("smtps"))) {
        return {false,
                QStringLiteral("Naslov strežnika za pošto ni pravilen: ") + mail.server +
                    QStringLiteral(" (pravilen je na primer smtp://strežnik:587 ali smtps://strežnik:465).")};
    }
    if (!plainAddress(mail.sender)) {
        return {false,
                QStringLiteral("Naslov pošiljatelja ni pravilen ([Obvestila] Posiljatelj): ") + mail.sender};
    }
    if (mail.recipients.isEmpty()) {
        return {false, QStringLiteral("Prejemniki niso nastavljeni ([Obvestila] Prejemniki).")};
    }
    for (const QString& recipient : mail.recipients) {
        if (!plainAddress(recipient)) {
            return {false,
                    QStringLiteral("Naslov prejemnika ni pravilen ([Obvestila] Prejemniki): ") + recipient};
        }
    }

    // The transfer is limited to the smtp and smtps schemes and to kMailSeconds. When libcurl
    // cannot be used, ready() is false.
    CurlTransfer transfer(mail.server.toUtf8(), "smtp,smtps", hooks, kMailSeconds);
    if (!transfer.ready()) {
        return {false, QStringLiteral("Napaka pri pošiljanju pošte: knjižnice libcurl ni mogoče uporabiti.")};
    }
    CURL* curl = transfer.handle();
    QByteArray user = mail.user.toUtf8();
    QByteArray password = mail.password.toUtf8();
    if (!user.isEmpty()) {
        // A password goes only over an encrypted connection: without STARTTLS the server is not logged on to.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    } else {
        // Without a login, TLS is used when the server offers it, and the mail still goes out in
        // plain text when it does not.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    }
    const QByteArray from = '<' + mail.sender.toUtf8() + '>';
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* recipients = nullptr;
    for (const QString& recipient : mail.recipients) {
        // curl_slist_append copies each string, so the temporary bracketed address may go at once.
        recipients = curl_slist_append(recipients, ('<' + recipient.toUtf8() + '>').constData());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);

    const QByteArray domain = mail.sender.section(QLatin1Char('@'), 1).toUtf8();
    // The Date header takes the passed time, not the clock. The domain of the Message-ID is
    // whatever follows the sender's '@'.
    const QByteArray headerLines[] = {
        "Date: " + now.toString(Qt::RFC2822Date).toLatin1(),
        "From: Medikant Arhiv " + from,
        "To: " + mail.recipients.join(QStringLiteral(", ")).toUtf8(),
        "Subject: " + encodedHeader(subject),
        "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain + '>',
    };
    curl_slist* headers = nullptr;
    for (const QByteArray& line : headerLines) {
        headers = curl_slist_append(headers, line.constData());
    }
    // With a MIME post, libcurl sends this list as the message's own header lines.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* part = curl_mime_addpart(mime);
    const QByteArray text = mailLines(body);
    curl_mime_data(part, text.constData(), size_t(text.size()));
    curl_mime_type(part, "text/plain; charset=UTF-8");
    // Quoted-printable carries the UTF-8 text as 7-bit lines of limited length.
    curl_mime_encoder(part, "quoted-printable");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    Conversation talk;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &talk);
    // Verbose mode is what makes libcurl call onDebug, so without it the Conversation stays empty.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);

    const CURLcode code = transfer.perform();
    // The MIME data and both lists are freed whatever the result, and the password buffer is
    // zeroed.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);
    password.fill('\0');
    if (code == CURLE_OK) {
        return {true, {}};
    }
    return {false, problemOf(code, url, talk, transfer)};
}

Delivery sendTestMail(Settings& settings, const NetworkHooks& hooks) {
    const QString computer = QSysInfo::machineHostName();
    const MailSettings mail = mailSettings(settings);
    keepPasswordProtected(settings, mail);
    // Passes no time, so the Date header uses the current time by default.
    return sendMail(
        mail, QStringLiteral("Medikant Arhiv na ") + computer + QStringLiteral(": preizkusno sporočilo"),
        QStringLiteral("To je preizkusno sporočilo programa Medikant Arhiv z računalnika ") + computer +
            QStringLiteral(".\nObvestila o nočnem arhiviranju bodo prihajala na ta naslov.\n"),
        hooks);
}

}  // namespace ma
