// Uploads an archive to an S3-compatible store through the off-site copy's own upload (its checksums read
// first, then parts of 16 MB, each with its SHA-256 and MD5, the object checked by HEAD) against
// "curl -T" of the same file to the same store, in rotating rounds, and prints the medians and their ratio.
//   bench_offsite <store's env file> <archive> [--repeat N]
// The env file is the one scripts/offsite-store writes. curl signs with Signature V4 and an unsigned
// payload (it reads the file once); the upload here signs every part's payload.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "archive/Generations.h"
#include "offsite/ArchiveUpload.h"
#include "offsite/S3Transport.h"
#include "platform/Posix.h"

namespace {

using namespace ma;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

OffsiteSettings settingsFrom(const QString& envFile) {
    OffsiteSettings s;
    QFile env(envFile);
    if (!env.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(envFile));
        std::exit(2);
    }
    for (const QByteArray& line : env.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const QString value = text.section('=', 1);
        if (text.startsWith("OFFSITE_ENDPOINT=")) {
            s.endpoint = value;
        } else if (text.startsWith("OFFSITE_REGION=")) {
            s.region = value;
        } else if (text.startsWith("OFFSITE_ACCESS_KEY=")) {
            s.accessKey = value;
        } else if (text.startsWith("OFFSITE_SECRET_KEY=")) {
            s.secret = value;
        }
    }
    s.bucket = QStringLiteral("bench");
    s.prefix = QStringLiteral("bench");
    s.lockDays = 0;
    return s;
}

void request(const OffsiteSettings& s, const QByteArray& method, const QString& key) {
    S3Transport transport(s);
    HttpRequest r;
    r.method = method;
    r.key = key;
    const HttpResponse answer = transport.exchange(r, {});
    if (!answer.ok()) {
        std::fprintf(stderr, "%s %s: %ld %s\n", method.constData(), qPrintable(key), answer.status,
                     qPrintable(answer.transportText));
    }
}

double timeUtility(const OffsiteSettings& s, const QString& file) {
    PosixFileSystem fs;
    S3Store store(s);
    ArchiveUpload upload(store, s, fs);
    QElapsedTimer t;
    t.start();
    const UploadedArchive done =
        upload.run(file, QStringLiteral("arhiv"), QDateTime(QDate(2026, 12, 12), QTime(19, 30)),
                   QDateTime::currentDateTime());
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    request(s, "DELETE", done.key);
    return seconds;
}

double timeCurl(const OffsiteSettings& s, const QString& file) {
    QProcess curl;
    curl.setProgram(QStringLiteral("curl"));
    curl.setArguments({"-s", "-f", "-o", "/dev/null", "-K", "-", "--aws-sigv4", "aws:amz:" + s.region + ":s3",
                       "-H", "x-amz-content-sha256: UNSIGNED-PAYLOAD", "-T", file,
                       s.endpoint + "/bench/curl.rar"});
    QElapsedTimer t;
    t.start();
    curl.start();
    curl.write("user = \"" + s.accessKey.toUtf8() + ':' + s.secret.toUtf8() + "\"\n");
    curl.closeWriteChannel();
    curl.waitForFinished(-1);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl -T failed: %d\n", curl.exitCode());
    }
    request(s, "DELETE", QStringLiteral("curl.rar"));
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_offsite <env file> <archive> [--repeat N]\n");
        return 64;
    }
    const OffsiteSettings s = settingsFrom(QString::fromLocal8Bit(argv[1]));
    const QString file = QString::fromLocal8Bit(argv[2]);
    const int repeat = argc > 4 && QByteArray(argv[3]) == "--repeat" ? std::max(1, atoi(argv[4])) : 5;
    request(s, "PUT", {});  // the bucket
    std::vector<double> ours, theirs;
    for (int round = 0; round < repeat; ++round) {
        // Rotating order: neither always goes first into a warm cache.
        if (round % 2 == 0) {
            ours.push_back(timeUtility(s, file));
            theirs.push_back(timeCurl(s, file));
        } else {
            theirs.push_back(timeCurl(s, file));
            ours.push_back(timeUtility(s, file));
        }
        std::printf("round %d: upload %.2f s, curl -T %.2f s\n", round + 1, ours.back(), theirs.back());
    }
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("%.0f MiB, median of %d: upload %.2f s (%.0f MB/s), curl -T %.2f s (%.0f MB/s), ratio %.2f\n",
                double(QFileInfo(file).size()) / (1 << 20), repeat, a,
                double(QFileInfo(file).size()) / a / 1e6, b, double(QFileInfo(file).size()) / b / 1e6, a / b);
    return 0;
}
