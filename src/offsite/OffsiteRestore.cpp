/*
 * Lists the store's generations of an archive and downloads one of them into a local folder.
 * listOffsiteGenerations keeps only the current, undeleted versions that lie directly under the
 * prefix and whose names parse as a generation, then sorts them newest first. downloadGeneration
 * checks the object and the free space before it writes anything. It streams the bytes through two
 * digests into a hidden temporary file, checks the size and the digests, and only then renames the
 * file to its final name. OffsiteSource reads and checks [Oblak] once and holds the settings and
 * the S3Store built from them.
 */
#include "offsite/OffsiteRestore.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

#include "archive/Generations.h"
#include "offsite/Checksums.h"
#include "shared/MdlSkupni.h"

namespace ma {

namespace {

// What reaches the disk at a time while a download runs.
constexpr qsizetype kWriteBlock = 8 << 20;

// Builds "." + fileName + "." + six characters taken from a-z and 0-9, such as
// ".arhiv.rar.k3x9q1". The leading dot and the fileName inside it are the form that
// removeUnfinishedCopies looks for. The random tail keeps two tries from sharing a name.
QString unfinishedName(const QString& fileName) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    }
    return QLatin1Char('.') + fileName + QLatin1Char('.') + suffix;
}

// The number a second generation of the same minute carries ("arhiv-2026-12-12-1930-2.rar"); 1 without one.
int sequenceOf(const QString& name) {
    // "arhiv-2026-12-12-1930-2.rar" matches with 2 captured. "arhiv-2026-12-12-1930.rar" does not
    // match, because ".rar" follows the four time digits directly, so it counts as 1.
    static const QRegularExpression numbered(QStringLiteral("-\\d{4}-(\\d+)\\.rar$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = numbered.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 1;
}

}  // namespace

QList<OffsiteGeneration> listOffsiteGenerations(S3Store& store, const OffsiteSettings& settings,
                                                const QStringList& stems) {
    const QString folder = settings.prefix + QLatin1Char('/');
    QList<OffsiteGeneration> found;
    for (const StoredVersion& v : store.versions(folder)) {
        const QString name = v.key.mid(folder.size());
        // A version is skipped when it is an older version, a delete marker, a key outside the
        // folder or a key in a deeper level. A name that no stem's generationTime accepts is
        // dropped by the loop that follows.
        if (!v.latest || v.deleteMarker || !v.key.startsWith(folder) || name.contains(QLatin1Char('/'))) {
            continue;
        }
        for (const QString& stem : stems) {
            if (const std::optional<QDateTime> made = generationTime(stem, name)) {
                found.append({name, v.key, *made, v.size});
            }
        }
    }
    // The order is by time made, newest first. Within the same minute the higher sequence comes
    // first ("-2" before the plain name), and after that the name sorts descending, so the order
    // does not depend on how the store listed the versions.
    std::stable_sort(found.begin(), found.end(), [](const OffsiteGeneration& a, const OffsiteGeneration& b) {
        if (a.made != b.made) {
            return a.made > b.made;
        }
        return sequenceOf(a.name) != sequenceOf(b.name) ? sequenceOf(a.name) > sequenceOf(b.name)
                                                        : a.name > b.name;
    });
    return found;
}

QString downloadGeneration(S3Store& store, FileSystem& fs, const Drives& drives,
                           const OffsiteGeneration& generation, const QString& folder,
                           const QString& fileName, const std::function<void(int)>& progress,
                           DownloadRefusal* refusal) {
    // The object is read again rather than trusted from the listing, because its size and its
    // stored SHA-256 come from this answer. A missing object is an OffsiteError.
    const std::optional<StoredObject> object = store.head(generation.key);
    if (!object) {
        throw OffsiteError{QStringLiteral("arhiva ") + generation.name + QStringLiteral(" v shrambi ni.")};
    }
    // The free space is measured on the drive that holds the target folder. For example, a 3 GB
    // object with 2 GB free is refused, and nothing is written.
    const std::int64_t free = drives.bytesAvailable(drives.driveOf(folder));
    if (object->size > free) {
        if (refusal != nullptr) {
            refusal->tooLittleSpace = true;
        }
        throw OffsiteError{
            QStringLiteral("na disku ni dovolj prostora za arhiv ") + generation.name +
            QStringLiteral(" (potrebnih je %1 bajtov, prostih %2).").arg(object->size).arg(free)};
    }

    // Unfinished copies of this fileName from earlier runs are cleared away before a new temporary
    // name is chosen.
    fs.removeUnfinishedCopies(folder, fileName);
    const QString partial = joinPath(folder, unfinishedName(fileName));
    Digest whole(Digest::Kind::Sha256);
    Digest plain(Digest::Kind::Md5);
    QByteArray pending;
    std::int64_t received = 0;
    std::optional<FsError> writeError;
    int shown = -1;
    const auto flush = [&] {
        fs.appendBytes(partial, pending);
        pending.clear();
    };
    // The store calls this before each try. It deletes the partial file, finishes both digests,
    // drops the pending bytes and zeroes the count, so that a retried download is hashed and
    // written again from its first byte.
    const auto restart = [&] {
        if (fs.fileExists(partial)) {
            fs.removeFile(partial);
        }
        whole.finish();
        plain.finish();
        pending.clear();
        received = 0;
    };
    // A write failure inside flush is caught here and kept in writeError. Returning false then
    // stops the transfer, because an exception must not escape through the transport.
    const auto sink = [&](const char* data, std::size_t size) {
        try {
            whole.add(data, qsizetype(size));
            plain.add(data, qsizetype(size));
            pending.append(data, qsizetype(size));
            received += std::int64_t(size);
            if (pending.size() >= kWriteBlock) {
                flush();
            }
            return true;
        } catch (const FsError& e) {
            writeError = e;
            return false;
        }
    };
    const auto report = [&](std::int64_t) {
        // For example, 5 MiB received of 20 MiB gives 25. A size of zero or less reports 100,
        // which avoids dividing by zero. The callback fires only when the whole percent changes.
        const int percent = object->size <= 0 ? 100 : int(received * 100 / object->size);
        if (percent != shown && progress) {
            shown = percent;
            progress(percent);
        }
    };
    try {
        store.get(generation.key, sink, restart, report);
        // This flush writes the last block, which is smaller than the write size. The sync makes
        // the bytes durable before the file takes its final name.
        flush();
        fs.syncToDisk(partial);
        const QByteArray sha = hexOf(whole.finish());
        const QByteArray md5Hex = hexOf(plain.finish());
        // A stored SHA-256 is always compared when the object carries one. The MD5 is compared
        // with the ETag only when no SHA-256 is kept and the ETag has no '-' (a multipart ETag is
        // not the MD5 of the whole object).
        const bool shaMatches = object->sha256Hex.isEmpty() || sha == object->sha256Hex;
        const bool md5Matches =
            object->etag.contains('-') || !object->sha256Hex.isEmpty() || md5Hex == object->etag;
        if (received != object->size || !shaMatches || !md5Matches) {
            if (refusal != nullptr) {
                refusal->mismatch = true;
            }
            throw OffsiteError{
                QStringLiteral("preneseni arhiv ") + generation.name +
                QStringLiteral(" se ne ujema z arhivom v shrambi (velikost ali kontrolna vsota).")};
        }
        const QString target = joinPath(folder, fileName);
        // The rename comes only after the checks pass, so a file under fileName is always
        // complete. Syncing the folder makes the rename itself durable.
        fs.rename(partial, target);
        fs.syncToDisk(folder);
        if (progress && shown != 100) {
            progress(100);
        }
        return target;
    } catch (...) {
        try {
            if (fs.fileExists(partial)) {
                fs.removeFile(partial);
            }
        } catch (const FsError&) {
        }
        if (writeError) {
            throw *writeError;
        }
        throw;
    }
}

std::unique_ptr<OffsiteSource> OffsiteSource::open(const Settings& settings, QString* problem) {
    // Returns nothing without touching problem when no store is named. When a store is named but
    // cannot be used, problem receives the sentence that says why.
    std::optional<OffsiteSettings> read = OffsiteSettings::read(settings, computerName());
    if (!read) {
        return nullptr;
    }
    if (const std::optional<QString> wrong = read->problem()) {
        if (problem != nullptr) {
            *problem = *wrong;
        }
        return nullptr;
    }
    return std::make_unique<OffsiteSource>(std::move(*read));
}

// settings_ is declared before store_, so it is built first, and store_ is constructed from the
// settings already moved in. Reordering the members would hand the store an empty object.
OffsiteSource::OffsiteSource(OffsiteSettings settings) : settings_(std::move(settings)), store_(settings_) {
    store_.stopRequested = [] { return stopRequested(); };
}

}  // namespace ma
