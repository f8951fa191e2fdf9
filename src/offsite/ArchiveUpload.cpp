#include "offsite/ArchiveUpload.h"

#include "archive/Generations.h"
#include "offsite/Checksums.h"

namespace ma {

namespace {

// The store allows no more parts than this in one object.
constexpr std::int64_t kMostParts = 10000;
// Reading the archive for its checksums counts as this share of the progress, sending it as the rest.
constexpr int kDigestShare = 10;

QByteArray isoUtc(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1();
}

}  // namespace

std::int64_t partSizeFor(std::int64_t size) {
    std::int64_t part = kPartSize;
    while ((size + part - 1) / part > kMostParts) {
        part *= 2;
    }
    return part;
}

QByteArray expectedEtag(const QList<QByteArray>& partMd5s, bool multipart) {
    if (!multipart) {
        return hexOf(partMd5s.value(0));
    }
    return hexOf(md5(partMd5s.join())) + '-' + QByteArray::number(partMd5s.size());
}

ArchiveUpload::ArchiveUpload(S3Store& store, const OffsiteSettings& settings, const FileSystem& fs)
    : store_(store), settings_(settings), fs_(fs) {}

void ArchiveUpload::report(std::int64_t done, std::int64_t total) {
    const int percent = total <= 0 ? 100 : int(done * 100 / total);
    if (percent != shown_ && progress) {
        shown_ = percent;
        progress(percent);
    }
}

ArchiveUpload::Digests ArchiveUpload::digestsOf(const QString& path, std::int64_t size,
                                                std::int64_t partSize) {
    Digests d;
    Digest whole(Digest::Kind::Sha256);
    Digest part(Digest::Kind::Md5);
    Digest partSha(Digest::Kind::Sha256);
    std::int64_t inPart = 0;
    for (std::int64_t offset = 0; offset < size;) {
        const QByteArray piece = fs_.readPart(path, offset, std::min<std::int64_t>(4 << 20, size - offset));
        if (piece.isEmpty()) {
            throw OffsiteError{QStringLiteral("arhiv na mediju se je med branjem skrajšal.")};
        }
        // A piece never crosses a part's end: parts are whole multiples of it.
        whole.add(piece);
        part.add(piece);
        partSha.add(piece);
        inPart += piece.size();
        offset += piece.size();
        if (inPart == partSize || offset == size) {
            d.partMd5s.append(part.finish());
            d.partSha256Hexes.append(hexOf(partSha.finish()));
            inPart = 0;
        }
        report(offset * kDigestShare / size, 100);
        if (store_.idle) {
            store_.idle();
        }
        if (store_.stopRequested && store_.stopRequested()) {
            throw OffsiteStopped{};
        }
    }
    if (size == 0) {
        d.partMd5s.append(part.finish());
        d.partSha256Hexes.append(hexOf(partSha.finish()));
    }
    d.sha256Hex = hexOf(whole.finish());
    return d;
}

QList<QByteArray> ArchiveUpload::headersFor(const QByteArray& sha256Hex, const QDateTime& lockedUntil) const {
    QList<QByteArray> headers{"Content-Type: application/octet-stream", "x-amz-meta-sha256: " + sha256Hex};
    if (lockedUntil.isValid()) {
        headers.append("x-amz-object-lock-mode: COMPLIANCE");
        headers.append("x-amz-object-lock-retain-until-date: " + isoUtc(lockedUntil));
    }
    return headers;
}

void ArchiveUpload::sendWhole(const QString& key, const QString& path, const Digests& digests,
                              const QList<QByteArray>& headers) {
    const std::int64_t size = fs_.length(path);
    S3Store::Payload payload{fs_.readPart(path, 0, size), digests.partSha256Hexes.value(0),
                             digests.partMd5s.value(0)};
    store_.put(key, std::move(payload), headers, [&](std::int64_t sent) {
        report(kDigestShare * size + sent * (100 - kDigestShare), size * 100);
    });
}

QString ArchiveUpload::sendInParts(const QString& key, const QString& path, std::int64_t size,
                                   std::int64_t partSize, const Digests& digests,
                                   const QList<QByteArray>& headers) {
    const QString uploadId = store_.createMultipartUpload(key, headers);
    try {
        QList<std::pair<int, QByteArray>> parts;
        int number = 1;
        for (std::int64_t offset = 0; offset < size; offset += partSize, ++number) {
            // A part goes with the digests of the first reading: bytes that changed meanwhile no longer fit
            // its payload hash and Content-MD5, and the store refuses them.
            S3Store::Payload payload{fs_.readPart(path, offset, std::min(partSize, size - offset)),
                                     digests.partSha256Hexes.value(number - 1),
                                     digests.partMd5s.value(number - 1)};
            const std::int64_t base = offset;
            parts.append(
                {number, store_.uploadPart(key, uploadId, number, std::move(payload), [&](std::int64_t sent) {
                     report(kDigestShare * size + (base + sent) * (100 - kDigestShare), size * 100);
                 })});
        }
        return store_.completeMultipartUpload(key, uploadId, parts);
    } catch (...) {
        // No part is left billed: the upload goes, whatever ended it (a stop, a failure, the medium).
        store_.abortMultipartUpload(key, uploadId);
        throw;
    }
}

UploadedArchive ArchiveUpload::run(const QString& path, const QString& stem, const QDateTime& made,
                                   const QDateTime& now) {
    shown_ = -1;
    report(0, 100);
    const std::int64_t size = fs_.length(path);
    const bool multipart = size >= kMultipartFrom;
    const std::int64_t partSize = multipart ? partSizeFor(size) : std::max<std::int64_t>(size, 1);
    const Digests digests = digestsOf(path, size, partSize);
    const QByteArray etag = expectedEtag(digests.partMd5s, multipart);

    // The name of its generation; a name an earlier run took for other bytes gets the next number.
    UploadedArchive result;
    result.size = size;
    for (int sequence = 1;; ++sequence) {
        result.key = settings_.keyOf(generationName(stem, made, sequence));
        const std::optional<StoredObject> there = store_.head(result.key);
        if (!there) {
            break;
        }
        if (there->size == size && there->sha256Hex == digests.sha256Hex) {
            result.alreadyStored = true;
            result.lockedUntil = there->lockedUntil;
            report(100, 100);
            return result;
        }
        if (sequence >= 99) {
            throw OffsiteError{QStringLiteral("v shrambi je že preveč arhivov z imenom ") +
                               generationName(stem, made) + QLatin1Char('.')};
        }
    }

    QDateTime lockedUntil;
    if (settings_.lockDays > 0) {
        // Counted from the store's own clock where it told it: a computer whose clock is wrong neither
        // shortens the lock nor has its date refused.
        lockedUntil = store_.storeTime().value_or(now.toUTC()).addDays(settings_.lockDays);
    }
    const QList<QByteArray> headers = headersFor(digests.sha256Hex, lockedUntil);
    QString versionId;
    if (multipart) {
        versionId = sendInParts(result.key, path, size, partSize, digests, headers);
    } else {
        sendWhole(result.key, path, digests, headers);
    }

    // Done only when the store shows the object whole (and locked).
    std::optional<StoredObject> stored = store_.head(result.key);
    if (stored && lockedUntil.isValid() && stored->lockMode.isEmpty()) {
        // Some stores (Ceph's RADOS Gateway 16) leave the lock's headers of an upload in parts unused.
        store_.lockVersion(result.key, versionId, lockedUntil);
        stored = store_.head(result.key);
    }
    if (!stored || stored->size != size || stored->etag != etag || stored->sha256Hex != digests.sha256Hex) {
        throw OffsiteError{
            QStringLiteral("objekt ") + result.key +
            QStringLiteral(" v shrambi se ne ujema z arhivom na mediju (velikost ali kontrolna "
                           "vsota).")};
    }
    if (lockedUntil.isValid() &&
        (stored->lockMode != QStringLiteral("COMPLIANCE") || !stored->lockedUntil.isValid())) {
        throw OffsiteError{QStringLiteral("shramba objekta ") + result.key +
                           QStringLiteral(" ni zaklenila (zaklep objektov ne deluje).")};
    }
    result.lockedUntil = stored->lockedUntil;
    report(100, 100);
    return result;
}

}  // namespace ma
