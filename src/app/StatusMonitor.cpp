/*
 * Computes the status lines shown for the archive target and the database, and fits the drive line
 * into its field. computeStatus asks about the drive first. Only a ready drive leads to looking
 * for arhiv.rar at the target, and failing that for the first listed older generation; the
 * archive's date and age then set the archive line's text and colour. The database line is set
 * only for the Access kind, from whether medikant.mdb and medikant.ldb are in the database folder.
 * The display-name helpers shorten mount points to their last part and keep whole names where two
 * would clash.
 */
#include "app/StatusMonitor.h"

#include <QFontMetrics>
#include <algorithm>

#include "archive/Generations.h"

namespace ma {

namespace {

bool driveReady(const Drives& drives, const QString& drive) {
    try {
        // An empty drive is not ready and the drives are not asked. The checks stop at the first
        // false, so ready is asked only of a drive that exists.
        return !drive.isEmpty() && drives.exists(drive) && drives.ready(drive);
    } catch (const FsError&) {
        return false;
    }
}

// Where a run was cut short between the rename of the previous archive and the copy of the new one, the
// newest restore point is the target's archive, unless a copy of the new one is still unfinished there.
std::optional<QDateTime> newestRestorePoint(const FileSystem& fs, const QString& folder) {
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // The first listed generation is the one whose date is returned.
    const QList<Generation> archives = listGenerations(fs, folder, QStringLiteral("arhiv"));
    if (archives.isEmpty()) {
        return std::nullopt;
    }
    // An unfinished copy of arhiv.rar anywhere in the folder gives no date at all, even when older
    // generations exist, so the archive line turns red.
    for (const QString& name : fs.listFiles(folder)) {
        if (FileSystem::isUnfinishedCopy(name, QStringLiteral("arhiv.rar"))) {
            return std::nullopt;
        }
    }
    return fs.lastModified(joinPath(folder, archives.first().name));
}

}  // namespace

int staleAfterDays(const Settings& settings) {
    bool ok = false;
    // An empty, non-numeric or negative setting gives 7; " 3 " gives 3 after trimming.
    const int days =
        settings.get(QStringLiteral("Arhiv"), QStringLiteral("OpozoriloDni")).trimmed().toInt(&ok);
    return ok && days >= 0 ? days : 7;
}

StatusLines computeStatus(const Drives& drives, const FileSystem& fs, const LocaleFormat& locale,
                          const Globals& globals, const QString& targetDrive, const QString& targetLocation,
                          const QDate& today, int staleAfter) {
    StatusLines lines;
    // When the drive is not ready, the archive line keeps empty text in red and the file system is
    // not asked.
    if (driveReady(drives, targetDrive)) {
        lines.pogon = {QStringLiteral("Pogon ") + targetDrive + QStringLiteral(" je pripravljen"), kGreen};
        const QString archive = joinPath(targetLocation, QStringLiteral("arhiv.rar"));
        std::optional<QDateTime> written;
        try {
            if (fs.fileExists(archive)) {
                written = fs.lastModified(archive);
            } else {
                written = newestRestorePoint(fs, targetLocation);
            }
        } catch (const FsError&) {
            written.reset();  // vanished between the two questions: as if it were not there
        }
        if (written) {
            // An archive nobody has renewed for too long is a warning like the others.
            const bool stale =
                staleAfter >= 0 && today.isValid() && written->date().daysTo(today) > staleAfter;
            lines.arhiv = {
                QStringLiteral("Na mediju je arhiv z dne ") + locale.generalDateTime(*written).left(10),
                stale ? kRed : kGreen};
        } else {
            lines.arhiv = {QStringLiteral("Na mediju ni arhiva!"), kRed};
        }
    } else {
        lines.pogon = {QStringLiteral("Pogon ") + targetDrive + QStringLiteral(" ni pripravljen"), kRed};
        lines.arhiv = {QString(), kRed};
    }

    if (globals.baza == kBazaAccess) {
        bool mdb = false;
        bool ldb = false;
        try {
            mdb = fs.fileExists(joinPath(globals.databaseFolder, QStringLiteral("medikant.mdb")));
            // The lock file is looked for only when the database file exists. A file-system
            // failure leaves both flags false and the line red.
            ldb = mdb && fs.fileExists(joinPath(globals.databaseFolder, QStringLiteral("medikant.ldb")));
        } catch (const FsError&) {
        }
        if (mdb && ldb) {
            lines.baza = StatusLine{QStringLiteral("Baza podatkov je odprta"), kGreen};
        } else if (mdb) {
            lines.baza = StatusLine{QStringLiteral("Baza podatkov najdena"), kGreen};
        } else {
            lines.baza = StatusLine{QStringLiteral("Baza podatkov ni prisotna"), kRed};
        }
    }
    return lines;
}

QString driveDisplayName(const QString& drive) {
    QString name = drive;
    // Trailing separators are removed, but a lone "/" stays, so "/media/ana/KLJUC/" becomes
    // "/media/ana/KLJUC" and the root keeps its name.
    while (name.size() > 1 && (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')))) {
        name.chop(1);
    }
    // The later of the two separators marks the last part. "e:" has neither and stays whole. For
    // "/", cut is 0 and the last part is empty, so the input is returned.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = cut >= 0 ? name.mid(cut + 1) : name;
    return last.isEmpty() ? drive : last;
}

QStringList driveDisplayNames(const QStringList& drives) {
    QStringList names;
    for (const QString& drive : drives) {
        names.append(driveDisplayName(drive));
    }
    // Each pair is compared by display name, ignoring case. Both members of a clashing pair fall
    // back to their whole paths, so "/media/a/KLJUC" and "/media/b/kljuc" stay whole while the
    // other drives are shortened.
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = 0; j < names.size(); ++j) {
            if (i != j &&
                driveDisplayName(drives.at(i)).compare(driveDisplayName(drives.at(j)), Qt::CaseInsensitive) ==
                    0) {
                names[i] = drives.at(i);
            }
        }
    }
    return names;
}

QString fittedDriveLine(const QString& line, const QString& drive, const QFontMetrics& metrics, int room) {
    const QString pogon = QStringLiteral("Pogon ");
    // Only a line that starts with "Pogon " followed by exactly this drive is rewritten.
    if (drive.isEmpty() || !line.startsWith(pogon + drive)) {
        return line;
    }
    const QString tail = line.mid(pogon.size() + drive.size());
    const QString name = driveDisplayName(drive);
    const QString whole = pogon + name + tail;
    // If the whole line with the display name fits, it is used as it is.
    if (metrics.horizontalAdvance(whole) <= room) {
        return whole;
    }
    // The name gets the width left after the fixed words, and 0 when they alone fill the room; the
    // words themselves are never cut.
    const int left = std::max(0, room - metrics.horizontalAdvance(pogon + tail));
    return pogon + metrics.elidedText(name, Qt::ElideRight, left) + tail;
}

}  // namespace ma
