// A restore from a restore point: the user chooses among the target's archives, newest first, and the chosen
// one is restored as arhiv.rar would be; a generation is only read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "RestoreWorld.h"
#include "archive/Generations.h"

namespace ma::test {
namespace {

struct Point {
    QByteArray database;
    QDateTime made;
};

// arhiv.rar (made at w.archiveTime) and restore points beside it, newest first.
void arrangePoints(RestoreWorld& w, const QList<Point>& points) {
    for (const Point& p : points) {
        w.makeArchive({{"medikant.mdb", p.database}});
        const QString name = generationName("arhiv", p.made);
        QFile::rename(w.archivePath(), w.target + '/' + name);
        QFile f(w.target + '/' + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(p.made, QFileDevice::FileModificationTime));
    }
    w.makeArchive();
}

const QList<Point> kPoints = {
    {RestoreWorld::databaseBytes("TUESDAY", 50000), QDateTime(QDate(2026, 3, 14), QTime(19, 30))},
    {RestoreWorld::databaseBytes("MONDAY", 50000), QDateTime(QDate(2026, 3, 13), QTime(19, 30))},
    {RestoreWorld::databaseBytes("FEBRUARY", 50000), QDateTime(QDate(2026, 2, 27), QTime(19, 30))},
};

TEST(RestoreFromARestorePoint, TheThirdNewestIsRestoredAndTheTargetOnlyRead) {
    RestoreWorld w;
    arrangePoints(w, kPoints);
    const auto target = w.targetState();
    w.port.choiceScript = {2};

    w.run();

    ASSERT_EQ(w.port.offered.size(), 1);
    QStringList names;
    for (const ArchiveChoice& c : w.port.offered.first()) {
        names << c.name;
    }
    EXPECT_EQ(names, QStringList({"arhiv.rar", "arhiv-2026-03-14-1930.rar", "arhiv-2026-03-13-1930.rar",
                                  "arhiv-2026-02-27-1930.rar"}));
    EXPECT_EQ(w.port.offered.first().at(2).made, kPoints.at(1).made);
    EXPECT_EQ(w.databaseContents(),
              Contents({{"medikant.mdb", kPoints.at(1).database}, {"medikant.old", w.original}}));
    EXPECT_EQ(w.boxes().last(),
              "Information | Obnavljanje | Obnavljanje baze iz arhiva 13.03.2026 uspešno zaključeno");
    EXPECT_EQ(w.targetState(), target);
}

TEST(RestoreFromARestorePoint, CancellingTheListTouchesNothing) {
    RestoreWorld w;
    arrangePoints(w, kPoints);
    w.port.choiceScript = {-1};

    w.run();

    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.original}}));
    EXPECT_EQ(w.port.gesloShown, 0);
    EXPECT_EQ(w.port.log.last(), "Uporabnik preklical obnavljanje!");
    EXPECT_TRUE(w.port.uraHistory.last());
}

// A run cut short between the rename of the previous archive and the copy of the new one left no arhiv.rar:
// the newest restore point stands in for it; with a single archive no list is shown.
TEST(RestoreFromARestorePoint, TheNewestRestorePointStandsInForAMissingArhivRar) {
    RestoreWorld w;
    arrangePoints(w, kPoints.mid(0, 1));
    QFile::remove(w.archivePath());

    w.run();

    EXPECT_TRUE(w.port.offered.isEmpty());
    EXPECT_EQ(w.boxes().first(),
              "Question | Arhiviranje | Ali res želite obnoviti podatke iz arhiva z dne 14.03.2026");
    EXPECT_EQ(readFile(w.db("medikant.mdb")), kPoints.at(0).database);
}

}  // namespace
}  // namespace ma::test
