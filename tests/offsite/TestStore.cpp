#include "TestStore.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <atomic>

#include "offsite/Checksums.h"
#include "offsite/S3Transport.h"

namespace ma::test {

namespace {

const QByteArray kNothingHashed = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// curl with the credentials on its standard input (a config file "-"), never on its command line.
QByteArray runCurl(const TestStore& store, const QStringList& arguments, int* status = nullptr) {
    QProcess curl;
    curl.setProgram(QStringLiteral("curl"));
    curl.setArguments(
        QStringList{"-s", "-K", "-", "--aws-sigv4", "aws:amz:" + store.region + ":s3", "-H",
                    "x-amz-content-sha256: " + QString::fromLatin1(kNothingHashed)} +
        (status != nullptr ? QStringList{"-o", "/dev/null", "-w", "%{http_code}"} : QStringList{}) +
        arguments);
    curl.start();
    curl.write("user = \"" + store.accessKey.toUtf8() + ':' + store.secret.toUtf8() + "\"\n");
    curl.closeWriteChannel();
    curl.waitForFinished(120000);
    const QByteArray out = curl.readAllStandardOutput();
    if (status != nullptr) {
        *status = out.toInt();
    }
    return out;
}

}  // namespace

const TestStore& TestStore::get() {
    static const std::optional<TestStore> store = []() -> std::optional<TestStore> {
        // The fixture's store, or another one named by OFFSITE_STORE_ENV (a store started by hand).
        QFile env(qEnvironmentVariable("OFFSITE_STORE_ENV", QStringLiteral(MA_TEST_OFFSITE_STORE_ENV)));
        if (!env.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        TestStore s;
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const QString value = text.section('=', 1);
            if (text.startsWith("OFFSITE_ENDPOINT=")) {
                s.endpoint = value;
                s.port = QUrl(value).port();
            } else if (text.startsWith("OFFSITE_REGION=")) {
                s.region = value;
            } else if (text.startsWith("OFFSITE_ACCESS_KEY=")) {
                s.accessKey = value;
            } else if (text.startsWith("OFFSITE_SECRET_KEY=")) {
                s.secret = value;
            }
        }
        return s;
    }();
    if (!store) {
        ADD_FAILURE() << "the test store is not up (scripts/offsite-store up, the fixture offsite_store)";
        static const TestStore none;
        return none;
    }
    return *store;
}

QString TestStore::newBucket(bool objectLock) const {
    static std::atomic<int> counter{0};
    const QString bucket = QStringLiteral("t%1-%2").arg(::getpid()).arg(++counter);
    HttpRequest r;
    r.method = "PUT";
    if (objectLock) {
        r.headers = {"x-amz-bucket-object-lock-enabled: true"};
    }
    const HttpResponse made = send(bucket, r);
    EXPECT_EQ(made.status, 200) << made.body.toStdString() << made.transportText.toStdString();
    return bucket;
}

OffsiteSettings TestStore::settingsFor(const QString& bucket, const QString& prefix, int lockDays) const {
    OffsiteSettings s;
    s.endpoint = endpoint;
    s.bucket = bucket;
    s.region = region;
    s.prefix = prefix;
    s.accessKey = accessKey;
    s.secret = secret;
    s.lockDays = lockDays;
    return s;
}

HttpResponse TestStore::send(const QString& bucket, HttpRequest request) const {
    const OffsiteSettings settings = settingsFor(bucket);
    S3Transport transport(settings);
    return transport.exchange(request, {});
}

QList<StoredVersion> TestStore::versions(const QString& bucket, const QString& prefix) const {
    const OffsiteSettings settings = settingsFor(bucket);
    S3Store store(settings);
    return store.versions(prefix);
}

QList<OpenUpload> TestStore::openUploads(const QString& bucket) const {
    const OffsiteSettings settings = settingsFor(bucket);
    S3Store store(settings);
    return store.openUploads({});
}

std::optional<StoredObject> TestStore::head(const QString& bucket, const QString& key) const {
    const OffsiteSettings settings = settingsFor(bucket);
    S3Store store(settings);
    return store.head(key);
}

QStringList TestStore::names(const QString& bucket, const QString& prefix) const {
    QStringList found;
    for (const StoredVersion& v : versions(bucket, prefix + '/')) {
        if (v.latest && !v.deleteMarker) {
            found.append(v.key.mid(prefix.size() + 1));
        }
    }
    found.sort();
    return found;
}

void TestStore::put(const QString& bucket, const QString& key, const QByteArray& data,
                    const QDateTime& lockedUntil, const QByteArray& sha256Hex) const {
    HttpRequest r;
    r.method = "PUT";
    r.key = key;
    r.setPayload(data);
    r.headers = {"x-amz-meta-sha256: " + (sha256Hex.isEmpty() ? hexOf(sha256(data)) : sha256Hex)};
    if (lockedUntil.isValid()) {
        r.headers.append("x-amz-object-lock-mode: COMPLIANCE");
        r.headers.append("x-amz-object-lock-retain-until-date: " +
                         lockedUntil.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toLatin1());
    }
    const HttpResponse put = send(bucket, r);
    EXPECT_EQ(put.status, 200) << key.toStdString() << ' ' << put.body.toStdString();
}

QDateTime TestStore::now() const {
    HttpRequest r;
    r.method = "HEAD";
    const HttpResponse answer = send(QStringLiteral("no-such-bucket-here"), r);
    return QDateTime::fromString(QString::fromLatin1(answer.header("date")).replace(" GMT", " +0000"),
                                 Qt::RFC2822Date);
}

QByteArray TestStore::curlGet(const QString& bucket, const QString& key) const {
    return runCurl(*this, {endpoint + '/' + bucket + '/' + key});
}

int TestStore::curlDeleteVersion(const QString& bucket, const QString& key, const QString& versionId) const {
    int status = 0;
    runCurl(*this,
            {"-X", "DELETE",
             endpoint + '/' + bucket + '/' + key + "?versionId=" + QUrl::toPercentEncoding(versionId)},
            &status);
    return status;
}

}  // namespace ma::test
