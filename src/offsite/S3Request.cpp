/*
 * Fills a request's body and payload digests, and writes keys and query strings in the exact
 * encoded form that Signature V4 signs.
 */
#include "offsite/S3Request.h"

#include <algorithm>

#include "offsite/Checksums.h"

namespace ma {

void HttpRequest::setPayload(QByteArray payload) {
    // The digests are computed from body after the move, because payload is empty once it has been
    // moved.
    body = std::move(payload);
    payloadSha256Hex = hexOf(sha256(body));
    payloadMd5 = md5(body);
}

void HttpRequest::setPayload(QByteArray payload, QByteArray sha256Hex, QByteArray md5) {
    body = std::move(payload);
    payloadSha256Hex = std::move(sha256Hex);
    payloadMd5 = std::move(md5);
}

// The text is encoded as UTF-8 bytes, and each byte is encoded on its own. For example, "a b/č"
// with keepSlash set becomes "a%20b/%C4%8D".
QByteArray uriEncode(const QString& text, bool keepSlash) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                u == '-' || u == '_' || u == '.' || u == '~';
        if (unreserved || (keepSlash && u == '/')) {
            out += char(u);
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0f];
        }
    }
    return out;
}

QByteArray canonicalQuery(const QList<std::pair<QString, QString>>& query) {
    QList<std::pair<QByteArray, QByteArray>> encoded;
    for (const auto& [name, value] : query) {
        encoded.append({uriEncode(name, false), uriEncode(value, false)});
    }
    // The pairs are sorted after encoding, by encoded name and then encoded value. For example,
    // uploadId=x and partNumber=2 give "partNumber=2&uploadId=x", and a bare "uploads" gives
    // "uploads=".
    std::sort(encoded.begin(), encoded.end());
    QByteArray out;
    for (const auto& [name, value] : encoded) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += name + '=' + value;
    }
    return out;
}

}  // namespace ma
