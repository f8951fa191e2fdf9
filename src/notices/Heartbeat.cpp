/*
 * Posts a run's status to a monitoring URL and turns the outcome into a Delivery with a Slovene
 * problem text. pingUrl derives each beat's address. ping checks that address, sends the body
 * through CurlTransfer and maps libcurl's codes to messages that name the host.
 */
#include "notices/Heartbeat.h"

#include <QUrl>

#include "notices/Curl.h"

namespace ma {

QString pingUrl(const QString& monitor, Beat beat) {
    QString url = monitor.trimmed();
    // Trailing slashes are dropped before the suffix is added: " h/x// " with Failure gives
    // "h/x/fail", and with Success it gives plain "h/x".
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    switch (beat) {
        case Beat::Start:
            return url + QStringLiteral("/start");
        case Beat::Failure:
            return url + QStringLiteral("/fail");
        case Beat::Success:
            break;
    }
    return url;
}

Delivery ping(const QString& monitor, Beat beat, const QByteArray& body, const NetworkHooks& hooks) {
    const QUrl url(pingUrl(monitor, beat), QUrl::StrictMode);
    // Only a well-formed http or https address with a host goes out; anything else fails before
    // libcurl is used.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))) {
        return {false,
                QStringLiteral("naslov nadzornika ni pravilen ([Obvestila] Ping): ") + monitor.trimmed()};
    }
    CurlTransfer transfer(url.toEncoded(), "http,https", hooks, kPingSeconds);
    if (!transfer.ready()) {
        return {false, QStringLiteral("knjižnice libcurl ni mogoče uporabiti")};
    }
    CURL* curl = transfer.handle();
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so the body must stay alive through perform(); the
    // caller's reference does.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
    // FAILONERROR turns an HTTP status of 400 or more into CURLE_HTTP_RETURNED_ERROR, which is
    // reported below with the status.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Medikant Arhiv");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain; charset=utf-8");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = transfer.perform();
    // libcurl uses the header list during perform(), so it is freed only afterwards.
    curl_slist_free_all(headers);
    switch (code) {
        case CURLE_OK:
            return {true, {}};
        case CURLE_COULDNT_RESOLVE_HOST:
            return {false, QStringLiteral("nadzornika ") + url.host() + QStringLiteral(" ni mogoče najti")};
        case CURLE_COULDNT_CONNECT:
            return {false, QStringLiteral("nadzornik ") + url.host() + QStringLiteral(" ni dosegljiv")};
        case CURLE_OPERATION_TIMEDOUT:
            return {false, QStringLiteral("nadzornik ") + url.host() + QStringLiteral(" se ni odzval v ") +
                               QString::number(kPingSeconds) + QStringLiteral(" s")};
        case CURLE_HTTP_RETURNED_ERROR: {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            return {false, QStringLiteral("nadzornik je odgovoril z napako ") + QString::number(status)};
        }
        default:
            return {false, transfer.detail(code)};
    }
}

}  // namespace ma
