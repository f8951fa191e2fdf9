// One archive of the target into the store, as the object of its generation
// (<Mapa>/arhiv-2026-12-12-1930.rar): in one request up to a few tens of MB, in parts above, under the
// store's COMPLIANCE lock when the settings ask for one. It counts as done only when the store has answered
// for every part and a HEAD of the object shows its size, its ETag and the archive's SHA-256.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Store.h"
#include "platform/Platform.h"

namespace ma {

// Archives from this size on go in parts, and the size of a part (the last one may be smaller).
inline constexpr std::int64_t kMultipartFrom = std::int64_t(32) << 20;
inline constexpr std::int64_t kPartSize = std::int64_t(16) << 20;

struct UploadedArchive {
    QString key;
    std::int64_t size = 0;
    QDateTime lockedUntil;       // invalid without a lock
    bool alreadyStored = false;  // an earlier run had stored these very bytes under this name
};

// The part size for an archive: kPartSize, or larger where the store's 10,000 parts would not hold it.
std::int64_t partSizeFor(std::int64_t size);

// The ETag the store gives an object: the MD5 of its bytes, or for one stored in parts the MD5 of the parts'
// MD5s followed by "-" and the number of parts.
QByteArray expectedEtag(const QList<QByteArray>& partMd5s, bool multipart);

class ArchiveUpload {
  public:
    ArchiveUpload(S3Store& store, const OffsiteSettings& settings, const FileSystem& fs);
    // How far it has got, 0 to 100.
    std::function<void(int percent)> progress;

    // Stores the archive at `path` as the generation of `stem` made at `made`. `now` is the utility's clock,
    // used for the lock's date only when the store has not told its own time. A multipart upload that fails
    // or is stopped is aborted before this returns (or throws).
    UploadedArchive run(const QString& path, const QString& stem, const QDateTime& made,
                        const QDateTime& now);

  private:
    struct Digests {
        QByteArray sha256Hex;
        QList<QByteArray> partMd5s;         // one per part (one in all for a single request)
        QList<QByteArray> partSha256Hexes;  // the payload's hash that each request is signed with
    };
    Digests digestsOf(const QString& path, std::int64_t size, std::int64_t partSize);
    QList<QByteArray> headersFor(const QByteArray& sha256Hex, const QDateTime& lockedUntil) const;
    void sendWhole(const QString& key, const QString& path, const Digests& digests,
                   const QList<QByteArray>& headers);
    // Returns the new version's id.
    QString sendInParts(const QString& key, const QString& path, std::int64_t size, std::int64_t partSize,
                        const Digests& digests, const QList<QByteArray>& headers);
    void report(std::int64_t done, std::int64_t total);

    S3Store& store_;
    const OffsiteSettings& settings_;
    const FileSystem& fs_;
    int shown_ = -1;
};

}  // namespace ma
