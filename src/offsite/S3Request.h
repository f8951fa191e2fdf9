// One request to an S3-compatible store and its answer, as the transport sends and receives them, and the
// forms Signature V4 signs: the path and the query string written canonically (the signing library signs
// them exactly as they are written).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

namespace ma {

struct HttpRequest {
    QByteArray method = "GET";                 // GET, HEAD, PUT, POST, DELETE
    QString key;                               // the object's key; empty: the bucket itself
    QList<std::pair<QString, QString>> query;  // names and values as they are, in any order
    QList<QByteArray> headers;                 // "name: value"
    QByteArray body;                           // the payload of a PUT or POST
    // The payload's SHA-256 in hex (x-amz-content-sha256, signed) and its MD5 (Content-MD5); set by
    // setPayload, or for a request without a body, the digests of nothing.
    QByteArray payloadSha256Hex;
    QByteArray payloadMd5;
    // Where the body of a successful answer goes, piece by piece, instead of into the answer (a download);
    // false stops the transfer. `restart` is called before each try, so that a retried download starts anew.
    std::function<bool(const char* data, std::size_t size)> sink;
    std::function<void()> restart;

    // The body and its digests (computed here, or given where they are known already).
    void setPayload(QByteArray payload);
    void setPayload(QByteArray payload, QByteArray sha256Hex, QByteArray md5);
};

struct HttpResponse {
    long status = 0;         // the HTTP status; 0 when the store did not answer
    int transportError = 0;  // the transport's own error (no connection, cut, timeout); 0 for an answer
    QString transportText;   // what the transport says about it
    bool transient = false;  // a transport error that may pass (no connection, cut, timeout)
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray& lowerCaseName) const { return headers.value(lowerCaseName); }
    bool ok() const { return transportError == 0 && status >= 200 && status < 300; }
};

// A key or a query value written as Signature V4 wants it: every byte but the unreserved A-Z a-z 0-9 - _ . ~
// as %XY in capitals; '/' stays in a key.
QByteArray uriEncode(const QString& text, bool keepSlash);
// The canonical query string: each name and value encoded, sorted by name (then value), joined by '&', an
// empty value written as "name=".
QByteArray canonicalQuery(const QList<std::pair<QString, QString>>& query);

// How far a transfer has got (bytes sent, bytes received); returns false to stop it.
using TransferProgress = std::function<bool(std::int64_t sent, std::int64_t received)>;

}  // namespace ma
