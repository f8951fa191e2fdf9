// The S3-compatible store that scripts/offsite-store starts once per test run (the CTest fixture
// offsite_store), seen from the tests: a bucket of its own for each test, and what the tests ask the store
// directly, with the practice's credentials (the gateway's one user) or through the curl program.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Request.h"
#include "offsite/S3Store.h"

namespace ma::test {

struct TestStore {
    QString endpoint;
    int port = 0;
    QString region;
    QString accessKey;
    QString secret;

    // The store of this run (from the file its script wrote); fails the test when it is not up.
    static const TestStore& get();

    // A new bucket, empty, with object lock or without.
    QString newBucket(bool objectLock) const;
    // [Oblak] settings for a bucket, as a practice has them.
    OffsiteSettings settingsFor(const QString& bucket, const QString& prefix = QStringLiteral("ordinacija"),
                                int lockDays = 1) const;
    // One signed request, as it stands, with the practice's credentials.
    HttpResponse send(const QString& bucket, HttpRequest request) const;

    QList<StoredVersion> versions(const QString& bucket, const QString& prefix = {}) const;
    QList<OpenUpload> openUploads(const QString& bucket) const;
    std::optional<StoredObject> head(const QString& bucket, const QString& key) const;
    // The names (keys without the prefix) that stand under a prefix, sorted.
    QStringList names(const QString& bucket, const QString& prefix = QStringLiteral("ordinacija")) const;
    // An object as an earlier night left it, under a COMPLIANCE lock until `lockedUntil` when that is valid.
    void put(const QString& bucket, const QString& key, const QByteArray& data,
             const QDateTime& lockedUntil = {}, const QByteArray& sha256Hex = {}) const;
    // The store's own time now.
    QDateTime now() const;

    // Through the curl program, apart from the utility's own client: an object's bytes, and the HTTP status
    // of deleting one version of it.
    QByteArray curlGet(const QString& bucket, const QString& key) const;
    int curlDeleteVersion(const QString& bucket, const QString& key, const QString& versionId) const;
};

}  // namespace ma::test
