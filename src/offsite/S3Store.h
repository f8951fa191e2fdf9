// The requests of the S3 protocol that the off-site copy makes, over one transport: each retried with
// backoff while its failure may pass (no connection, a cut, a timeout, a 5xx), never when the store refused
// it (403, 400, 404). Failures reach the caller as OffsiteError, a text for the staff; a stop from outside as
// OffsiteStopped.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Request.h"
#include "offsite/S3Transport.h"
#include "offsite/S3Xml.h"

namespace ma {

// What went wrong with the store, as the end of the sentence "kopiranje v oblak pa ni uspelo: …".
struct OffsiteError {
    QString text;
};
// The utility was asked to stop while the store was being spoken to.
struct OffsiteStopped {};

// An object as HEAD shows it.
struct StoredObject {
    std::int64_t size = 0;
    QByteArray etag;       // without quotes
    QByteArray sha256Hex;  // the archive's own checksum, kept with the object (x-amz-meta-sha256)
    QString lockMode;      // COMPLIANCE, GOVERNANCE or empty
    QDateTime lockedUntil;
};

// One version of an object, or a delete marker, in the bucket's listing.
struct StoredVersion {
    QString key;
    QString versionId;
    bool latest = false;
    bool deleteMarker = false;
    std::int64_t size = 0;
};

// The store's answer for one version of a multi-object delete.
struct DeleteAnswer {
    QString key;
    QString versionId;
    bool deleted = false;
    QString code;  // why not (AccessDenied for a version still under lock)
};

struct OpenUpload {
    QString key;
    QString uploadId;
};

class S3Store {
  public:
    explicit S3Store(const OffsiteSettings& settings);

    // Whether the utility was asked to stop; a request under way is then cut short.
    std::function<bool()> stopRequested;
    // Called while a transfer runs and while a retry waits (the window repaints there).
    std::function<void()> idle;
    // Tries of a request whose failure may pass, and the wait before the first retry (doubled each time).
    int tries = 4;
    int firstWaitMs = 1000;

    // The bucket has object lock enabled.
    bool lockEnabled();
    // Nothing when the object is not there.
    std::optional<StoredObject> head(const QString& key);
    // An object or a part, with its payload's SHA-256 (hex) and MD5 (raw), computed beforehand.
    struct Payload {
        QByteArray data;
        QByteArray sha256Hex;
        QByteArray md5;
    };
    void put(const QString& key, Payload payload, const QList<QByteArray>& headers,
             const std::function<void(std::int64_t sent)>& progress);
    QString createMultipartUpload(const QString& key, const QList<QByteArray>& headers);
    // The part's ETag as the store gave it (with its quotes).
    QByteArray uploadPart(const QString& key, const QString& uploadId, int number, Payload payload,
                          const std::function<void(std::int64_t sent)>& progress);
    // Throws unless the store answered that the object is whole. Returns the new version's id (empty where
    // the bucket keeps no versions).
    QString completeMultipartUpload(const QString& key, const QString& uploadId,
                                    const QList<std::pair<int, QByteArray>>& parts);
    // Puts a version under COMPLIANCE lock until the given time (a store may not take the lock's headers when
    // an upload in parts begins).
    void lockVersion(const QString& key, const QString& versionId, const QDateTime& until);
    // Not cut short by a stop: it is what a stop must leave done. Tries once; false when it failed.
    bool abortMultipartUpload(const QString& key, const QString& uploadId);
    QList<OpenUpload> openUploads(const QString& prefix);
    QList<StoredVersion> versions(const QString& prefix);
    QList<DeleteAnswer> deleteVersions(const QList<std::pair<QString, QString>>& versions);
    // The object's bytes, piece by piece, into `sink` (restarted with `restart` before a retry).
    void get(const QString& key, const std::function<bool(const char*, std::size_t)>& sink,
             const std::function<void()>& restart,
             const std::function<void(std::int64_t received)>& progress);

    // The store's own time, from the Date of its last answer; nothing before the first answer.
    std::optional<QDateTime> storeTime() const { return storeTime_; }

  private:
    // One request, tried again while its failure may pass. Returns a successful answer (2xx); `accept`
    // statuses (404 for HEAD) are returned too. Throws OffsiteError or OffsiteStopped.
    HttpResponse call(HttpRequest request, const TransferProgress& progress = {}, bool stoppable = true,
                      const QList<long>& accept = {});
    // Every record of a listing ("uploads", "versions") under a prefix, page by page: the next page from the
    // key marker and `idMarker` ("upload-id-marker"), whose value the answer's `nextIdField` gives.
    QList<XmlAnswer::Record> listAll(const QString& listing, const QString& prefix,
                                     const QStringList& records, const QString& idMarker,
                                     const QString& nextIdField);
    OffsiteError failureOf(const HttpResponse& response, int triesMade) const;
    void wait(int ms, bool stoppable);
    bool stopping() const { return stopRequested && stopRequested(); }

    const OffsiteSettings& settings_;
    S3Transport transport_;
    std::optional<QDateTime> storeTime_;
};

}  // namespace ma
