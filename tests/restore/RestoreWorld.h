// A temp installation with a database, a target holding an archive, and the recorder of the main window, for
// the tests of the restore run.
#pragma once

#include <QDateTime>
#include <QMap>
#include <ostream>

#include "Doubles.h"

// Readable failure messages: a database is shown by its size and first bytes.
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << bytes.size() << " bytes \"" << bytes.left(12).toStdString() << "...\"";
}

namespace ma::test {

// What a folder holds: file name -> content.
using Contents = QMap<QString, QByteArray>;

struct RestoreWorld {
    RestoreWorld();

    Installation inst;
    Globals g;
    RecordingPort port;
    QString target;  // the folder of arhiv.rar

    // The live database before the restore, and what the archive holds.
    QByteArray original = databaseBytes("ORIGINAL", 70000);
    QByteArray archived = databaseBytes("ARCHIVED", 90001);
    QByteArray archivedLock = QByteArray("archived lock");
    QDateTime archiveTime = QDateTime(QDate(2026, 3, 15), QTime(9, 8, 7));
    QString archiveDate = QStringLiteral("15.03.2026");

    static QByteArray databaseBytes(const char* tag, int size);
    // A valid restore code, and six digits that are none (the n-th such, counting up from 000000).
    static QString code(int k = 500);
    static QString wrongCode(int n = 0);

    // The target: a removable drive, or a folder on the hard disk.
    void zipTarget();
    void diskTarget(const QString& folder);
    QString archivePath() const { return target + "/arhiv.rar"; }
    // Packs the members with the real archiver into arhiv.rar in the target, dated archiveTime.
    void makeArchive(const Contents& members);
    void makeArchive() { makeArchive({{"medikant.mdb", archived}}); }

    void run();
    QString workFolder() const { return slashes(g.workFolder()); }
    QString db(const QString& name) const { return inst.databaseFolder + '/' + name; }
    QString work(const QString& name) const { return workFolder() + '/' + name; }

    // Contents of a folder; the working folder without the log.
    static Contents contents(const QString& folder);
    Contents databaseContents() const { return contents(inst.databaseFolder); }
    Contents workContents() const;
    // Folders in the working folder (a staging folder left behind would show here).
    QStringList workFolders() const;
    // The target with the archive's date, so that a touched archive shows.
    QMap<QString, QString> targetState() const;
    // Every box shown, as "kind | title | text".
    QStringList boxes() const;
};

}  // namespace ma::test
