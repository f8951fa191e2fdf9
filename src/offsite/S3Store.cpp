/*
 * Wraps the store's operations around a single call() loop that sends through the transport,
 * records the store's clock, retries failures that may pass with a doubling wait, and turns the
 * final failure into an OffsiteError. Listings page through listAll. deleteVersions sends its keys
 * in batches. get streams into the caller's sink. While it waits or transfers, call() keeps
 * checking stopRequested and calling idle, so a stop turns into OffsiteStopped and the window
 * keeps repainting.
 */
#include "offsite/S3Store.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include "offsite/S3Xml.h"

namespace ma {

namespace {

// Server errors (5xx), 408 and 429 are the statuses retried. Any other status fails on its first
// answer.
bool passing(long status) {
    return status >= 500 || status == 408 || status == 429;
}

// ETags arrive in quotes, and the quotes are removed so that the value can be compared with a hex
// MD5.
QByteArray unquoted(QByteArray etag) {
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"')) {
        etag = etag.mid(1, etag.size() - 2);
    }
    return etag;
}

// An ISO 8601 time as the store writes it (2027-01-12T19:30:00.000Z); nanoseconds are cut to milliseconds.
QDateTime isoTime(const QString& text) {
    QString t = text.trimmed();
    // For example, "2027-01-12T19:30:00.123456789Z" becomes "…00.123Z". A time with no fraction
    // fails the millisecond form and is read by the plain ISO form.
    static const QRegularExpression fraction(QStringLiteral("\\.(\\d{3})\\d*Z$"));
    t.replace(fraction, QStringLiteral(".\\1Z"));
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(t, Qt::ISODate);
    }
    return time;
}

}  // namespace

S3Store::S3Store(const OffsiteSettings& settings) : settings_(settings), transport_(settings) {}

// Sleeps in 20 ms steps so that a stop request is noticed quickly and the window keeps repainting
// through idle. With stoppable false, the whole wait always runs.
void S3Store::wait(int ms, bool stoppable) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (stoppable && stopping()) {
            throw OffsiteStopped{};
        }
        if (idle) {
            idle();
        }
        QThread::msleep(20);
    }
}

HttpResponse S3Store::call(HttpRequest request, const TransferProgress& progress, bool stoppable,
                           const QList<long>& accept) {
    // The transport gets this wrapper, so it checks stop and calls idle on every progress report
    // before the caller's own progress, if there is one, decides.
    const TransferProgress watched = [&](std::int64_t sent, std::int64_t received) {
        if (stoppable && stopping()) {
            return false;
        }
        if (idle) {
            idle();
        }
        return !progress || progress(sent, received);
    };
    int waitMs = firstWaitMs;
    for (int attempt = 1;; ++attempt) {
        if (stoppable && stopping()) {
            throw OffsiteStopped{};
        }
        HttpResponse response = transport_.exchange(request, watched);
        // The store's Date is recorded from every answer, failed ones included.
        if (const QByteArray date = response.header("date"); !date.isEmpty()) {
            // "Sun, 13 Dec 2026 19:29:51 GMT": Qt reads the zone only as a number.
            QString text = QString::fromLatin1(date).trimmed();
            // Qt's RFC 2822 parser does not read "GMT", so it is rewritten as "+0000".
            if (text.endsWith(QStringLiteral(" GMT"))) {
                text = text.chopped(4) + QStringLiteral(" +0000");
            }
            const QDateTime time = QDateTime::fromString(text, Qt::RFC2822Date);
            if (time.isValid()) {
                storeTime_ = time;
            }
        }
        // Stop is checked again after the exchange, so an answer that came in after a stop was
        // asked for is not acted on.
        if (stoppable && stopping()) {
            throw OffsiteStopped{};
        }
        // Statuses in accept, such as the 404 of head, come back to the caller as answers. This
        // applies only when the transport itself succeeded.
        if (response.ok() || (response.transportError == 0 && accept.contains(response.status))) {
            return response;
        }
        // Transport errors are retried only when marked transient, and HTTP answers only by
        // passing(). After tries attempts the last answer becomes the error.
        const bool mayPass = response.transportError != 0 ? response.transient : passing(response.status);
        if (!mayPass || attempt >= tries) {
            throw failureOf(response, attempt);
        }
        wait(waitMs, stoppable);
        // Each wait doubles: the first wait, then twice it, then four times it.
        waitMs *= 2;
    }
}

// The checks run in order: transport failure, rejected credentials, clock skew, missing bucket,
// then any denial or 403. Only the transport text and the generic text add the ", tudi po N
// poskusih" note.
OffsiteError S3Store::failureOf(const HttpResponse& response, int triesMade) const {
    const QString after = triesMade > 1 ? QStringLiteral(", tudi po %1 poskusih").arg(triesMade) : QString();
    if (response.transportError != 0) {
        return {QStringLiteral("shramba ") + settings_.endpoint + QStringLiteral(" ni dosegljiva (") +
                response.transportText + QLatin1Char(')') + after + QLatin1Char('.')};
    }
    const StoreError error = readStoreError(response.body).value_or(StoreError{});
    const QString code = error.code;
    const QString said = code.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                        : QStringLiteral("HTTP %1 %2").arg(response.status).arg(code);
    if (code == QStringLiteral("InvalidAccessKeyId") || code == QStringLiteral("SignatureDoesNotMatch")) {
        return {QStringLiteral("shramba ni sprejela dostopnega ključa ali skrivnosti (") + said +
                QStringLiteral("). Preverite nastavitvi [Oblak] DostopniKljuc in Skrivnost.")};
    }
    if (code == QStringLiteral("RequestTimeTooSkewed")) {
        return {QStringLiteral("ura računalnika se preveč razlikuje od ure shrambe (") + said +
                QStringLiteral("). Nastavite pravilno uro računalnika.")};
    }
    if (code == QStringLiteral("NoSuchBucket")) {
        return {
            QStringLiteral("vedra ") + settings_.bucket + QStringLiteral(" v shrambi ni (") + said +
                QStringLiteral(")."),
        };
    }
    if (code == QStringLiteral("AccessDenied") || response.status == 403) {
        return {QStringLiteral("shramba je zavrnila dostop (") + said +
                QStringLiteral("): ključ nima pravic za to vedro.")};
    }
    QString text = QStringLiteral("shramba je zavrnila zahtevo (") + said;
    if (!error.message.isEmpty()) {
        text += QStringLiteral(": ") + error.message;
    }
    return {text + QLatin1Char(')') + after + QLatin1Char('.')};
}

bool S3Store::lockEnabled() {
    HttpRequest r;
    r.query = {{QStringLiteral("object-lock"), QString()}};
    // A 404 is accepted here so that a bucket that exists without a lock configuration can be told
    // apart from a bucket that is not there.
    const HttpResponse response = call(r, {}, true, {404});
    if (response.status == 404) {
        const std::optional<StoreError> error = readStoreError(response.body);
        if (error && error->code == QStringLiteral("ObjectLockConfigurationNotFoundError")) {
            return false;
        }
        // Any other 404 is reported as a failure after one try.
        throw failureOf(response, 1);  // the bucket itself is not there
    }
    const std::optional<XmlAnswer> answer = readXmlAnswer(response.body, {});
    return answer && answer->fields.value(QStringLiteral("ObjectLockEnabled")) == QStringLiteral("Enabled");
}

std::optional<StoredObject> S3Store::head(const QString& key) {
    HttpRequest r;
    r.method = "HEAD";
    r.key = key;
    // A missing object is a normal outcome here, an empty result, not an error.
    const HttpResponse response = call(r, {}, true, {404});
    if (response.status == 404) {
        return std::nullopt;
    }
    StoredObject o;
    o.size = response.header("content-length").toLongLong();
    o.etag = unquoted(response.header("etag"));
    // The SHA-256 that the uploader put in the metadata is lower-cased before downloadGeneration
    // compares it. When it is absent the value is empty, and only size and MD5 are checked.
    o.sha256Hex = response.header("x-amz-meta-sha256").toLower();
    o.lockMode = QString::fromLatin1(response.header("x-amz-object-lock-mode"));
    o.lockedUntil = isoTime(QString::fromLatin1(response.header("x-amz-object-lock-retain-until-date")));
    return o;
}

void S3Store::put(const QString& key, Payload payload, const QList<QByteArray>& headers,
                  const std::function<void(std::int64_t)>& progress) {
    HttpRequest r;
    r.method = "PUT";
    r.key = key;
    r.headers = headers;
    r.setPayload(std::move(payload.data), std::move(payload.sha256Hex), std::move(payload.md5));
    // This reports bytes sent and never stops the upload itself; stopping is left to call()'s
    // wrapper.
    call(r, [&](std::int64_t sent, std::int64_t) {
        if (progress) {
            progress(sent);
        }
        return true;
    });
}

QString S3Store::createMultipartUpload(const QString& key, const QList<QByteArray>& headers) {
    HttpRequest r;
    r.method = "POST";
    r.key = key;
    r.query = {{QStringLiteral("uploads"), QString()}};
    r.headers = headers;
    const HttpResponse response = call(r);
    const std::optional<XmlAnswer> answer = readXmlAnswer(response.body, {});
    // A successful status without an UploadId in the body is still a failure, because the parts
    // could not be addressed.
    const QString id = answer ? answer->fields.value(QStringLiteral("UploadId")) : QString();
    if (id.isEmpty()) {
        throw OffsiteError{QStringLiteral("shramba ni začela prenosa po delih (ni številke prenosa).")};
    }
    return id;
}

QByteArray S3Store::uploadPart(const QString& key, const QString& uploadId, int number, Payload payload,
                               const std::function<void(std::int64_t)>& progress) {
    HttpRequest r;
    r.method = "PUT";
    r.key = key;
    r.query = {{QStringLiteral("partNumber"), QString::number(number)},
               {QStringLiteral("uploadId"), uploadId}};
    r.setPayload(std::move(payload.data), std::move(payload.sha256Hex), std::move(payload.md5));
    const HttpResponse response = call(r, [&](std::int64_t sent, std::int64_t) {
        if (progress) {
            progress(sent);
        }
        return true;
    });
    // The ETag is returned as the store sent it, quotes included, for the list of parts given to
    // completeMultipartUpload.
    const QByteArray etag = response.header("etag");
    if (etag.isEmpty()) {
        throw OffsiteError{QStringLiteral("shramba ni potrdila dela %1 prenosa.").arg(number)};
    }
    return etag;
}

QString S3Store::completeMultipartUpload(const QString& key, const QString& uploadId,
                                         const QList<std::pair<int, QByteArray>>& parts) {
    HttpRequest r;
    r.method = "POST";
    r.key = key;
    r.query = {{QStringLiteral("uploadId"), uploadId}};
    r.headers = {"Content-Type: application/xml"};
    r.setPayload(completeMultipartXml(parts));
    const HttpResponse response = call(r);
    // The store may answer 200 and still report an error in the body.
    const std::optional<XmlAnswer> answer = readXmlAnswer(response.body, {});
    if (!answer || answer->root != QStringLiteral("CompleteMultipartUploadResult")) {
        const StoreError error = readStoreError(response.body).value_or(StoreError{});
        throw OffsiteError{QStringLiteral("shramba ni sestavila prenesenih delov (") + error.code +
                           QStringLiteral(").")};
    }
    // The new version's id comes from the header and is empty when the store sends none.
    return QString::fromLatin1(response.header("x-amz-version-id"));
}

void S3Store::lockVersion(const QString& key, const QString& versionId, const QDateTime& until) {
    HttpRequest r;
    r.method = "PUT";
    r.key = key;
    r.query = {{QStringLiteral("retention"), QString()}};
    // Without a versionId the retention applies to the key's current version.
    if (!versionId.isEmpty()) {
        r.query.append({QStringLiteral("versionId"), versionId});
    }
    r.headers = {"Content-Type: application/xml"};
    // The lock is COMPLIANCE until the given time in UTC, written to the second.
    r.setPayload(retentionXml(QStringLiteral("COMPLIANCE"),
                              until.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))));
    call(r);
}

bool S3Store::abortMultipartUpload(const QString& key, const QString& uploadId) {
    HttpRequest r;
    r.method = "DELETE";
    r.key = key;
    r.query = {{QStringLiteral("uploadId"), uploadId}};
    // The abort is tried at most twice and ignores stop requests, so it can still run while a stop
    // is in progress. A 404 counts as already gone. tries is restored on both paths, and a failure
    // becomes false instead of an exception.
    const int savedTries = tries;
    tries = 2;
    try {
        call(r, {}, false, {404});
        tries = savedTries;
        return true;
    } catch (const OffsiteError&) {
        tries = savedTries;
        return false;
    }
}

QList<XmlAnswer::Record> S3Store::listAll(const QString& listing, const QString& prefix,
                                          const QStringList& records, const QString& idMarker,
                                          const QString& nextIdField) {
    QList<XmlAnswer::Record> found;
    QString nextKey;
    QString nextId;
    for (;;) {
        HttpRequest r;
        // Each page asks with the same prefix. After the first page, the key marker and its id
        // marker from the previous answer are added to continue the listing.
        r.query = {{listing, QString()}, {QStringLiteral("prefix"), prefix}};
        if (!nextKey.isEmpty()) {
            r.query.append({QStringLiteral("key-marker"), nextKey});
            r.query.append({idMarker, nextId});
        }
        const std::optional<XmlAnswer> answer = readXmlAnswer(call(r).body, records);
        if (!answer) {
            throw OffsiteError{QStringLiteral("odgovora shrambe ni mogoče prebrati.")};
        }
        found += answer->records;
        nextKey = answer->fields.value(QStringLiteral("NextKeyMarker"));
        nextId = answer->fields.value(nextIdField);
        // Paging ends when the store says the list is not truncated, or gives no next key to
        // continue from.
        if (answer->fields.value(QStringLiteral("IsTruncated")) != QStringLiteral("true") ||
            nextKey.isEmpty()) {
            return found;
        }
    }
}

QList<OpenUpload> S3Store::openUploads(const QString& prefix) {
    QList<OpenUpload> found;
    for (const XmlAnswer::Record& u :
         listAll(QStringLiteral("uploads"), prefix, {QStringLiteral("Upload")},
                 QStringLiteral("upload-id-marker"), QStringLiteral("NextUploadIdMarker"))) {
        found.append({u.fields.value(QStringLiteral("Key")), u.fields.value(QStringLiteral("UploadId"))});
    }
    return found;
}

QList<StoredVersion> S3Store::versions(const QString& prefix) {
    QList<StoredVersion> found;
    // Versions and delete markers come from the same listing. The record's element name tells them
    // apart. A marker has no Size and reads as 0.
    for (const XmlAnswer::Record& v : listAll(
             QStringLiteral("versions"), prefix, {QStringLiteral("Version"), QStringLiteral("DeleteMarker")},
             QStringLiteral("version-id-marker"), QStringLiteral("NextVersionIdMarker"))) {
        StoredVersion s;
        s.key = v.fields.value(QStringLiteral("Key"));
        s.versionId = v.fields.value(QStringLiteral("VersionId"));
        s.latest = v.fields.value(QStringLiteral("IsLatest")) == QStringLiteral("true");
        s.deleteMarker = v.name == QStringLiteral("DeleteMarker");
        s.size = v.fields.value(QStringLiteral("Size")).toLongLong();
        found.append(s);
    }
    return found;
}

QList<DeleteAnswer> S3Store::deleteVersions(const QList<std::pair<QString, QString>>& versions) {
    QList<DeleteAnswer> answers;
    // At most 1000 keys a request.
    for (qsizetype from = 0; from < versions.size(); from += 1000) {
        HttpRequest r;
        r.method = "POST";
        r.query = {{QStringLiteral("delete"), QString()}};
        r.headers = {"Content-Type: application/xml"};
        r.setPayload(deleteObjectsXml(versions.mid(from, 1000)));
        const std::optional<XmlAnswer> answer =
            readXmlAnswer(call(r).body, {QStringLiteral("Deleted"), QStringLiteral("Error")});
        // A batch whose answer is not a DeleteResult fails the whole call, including batches
        // already sent.
        if (!answer || answer->root != QStringLiteral("DeleteResult")) {
            throw OffsiteError{QStringLiteral("odgovora shrambe na brisanje ni mogoče prebrati.")};
        }
        // Deleted records give deleted true. Error records give false and carry the store's Code.
        for (const XmlAnswer::Record& a : answer->records) {
            answers.append({a.fields.value(QStringLiteral("Key")),
                            a.fields.value(QStringLiteral("VersionId")), a.name == QStringLiteral("Deleted"),
                            a.fields.value(QStringLiteral("Code"))});
        }
    }
    return answers;
}

void S3Store::get(const QString& key, const std::function<bool(const char*, std::size_t)>& sink,
                  const std::function<void()>& restart, const std::function<void(std::int64_t)>& progress) {
    HttpRequest r;
    r.key = key;
    r.sink = sink;
    r.restart = restart;
    // The bytes go to the sink and not into the answer. The caller's progress is told the bytes
    // received so far, and restart runs before each try.
    call(r, [&](std::int64_t, std::int64_t received) {
        if (progress) {
            progress(received);
        }
        return true;
    });
}

}  // namespace ma
