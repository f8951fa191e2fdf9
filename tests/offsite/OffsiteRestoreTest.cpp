// A restore from the off-site store through the main window's run: the store's archives are offered after the
// target's, marked as such, and the chosen one is downloaded into the working folder, checked, tested and
// restored as a target's archive is; a download that does not match leaves the database as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "RestoreWorld.h"
#include "TestStore.h"
#include "offsite/Checksums.h"

namespace ma::test {
namespace {

// An archive made by the real archiver, as a night would have put it into the store.
QByteArray archiveOf(RestoreWorld& w, const QByteArray& database) {
    const QByteArray kept = readFile(w.archivePath());
    w.makeArchive({{"medikant.mdb", database}});
    const QByteArray made = readFile(w.archivePath());
    writeFile(w.archivePath(), kept);
    QFile archive(w.archivePath());
    if (!archive.open(QIODevice::ReadWrite) ||
        !archive.setFileTime(w.archiveTime, QFileDevice::FileModificationTime)) {
        ADD_FAILURE() << "cannot date the archive";
    }
    return made;
}

void nameTheStore(RestoreWorld& w, const QString& bucket) {
    const TestStore& store = TestStore::get();
    for (const auto& [key, value] : {std::pair{"Oblak/Naslov", store.endpoint},
                                     {"Oblak/Vedro", bucket},
                                     {"Oblak/Regija", store.region},
                                     {"Oblak/Mapa", QString("ordinacija")},
                                     {"Oblak/DostopniKljuc", store.accessKey},
                                     {"Oblak/Skrivnost", store.secret}}) {
        w.inst.settings.values.insert(key, value);
    }
}

const QByteArray kCloudNewer = RestoreWorld::databaseBytes("CLOUD-NEWER", 60000);
const QByteArray kCloudOlder = RestoreWorld::databaseBytes("CLOUD-OLDER", 2 << 20);

TEST(RestoreFromTheStore, TheChosenOffsiteArchiveIsDownloadedCheckedAndRestored) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(false);
    RestoreWorld w;
    store.put(bucket, "ordinacija/arhiv-2026-03-14-1930.rar", archiveOf(w, kCloudNewer));
    const QByteArray older = archiveOf(w, kCloudOlder);
    store.put(bucket, "ordinacija/arhiv-2026-03-10-1930.rar", older, {}, hexOf(sha256(older)));
    nameTheStore(w, bucket);
    const auto target = w.targetState();
    w.port.choiceScript = {2};

    w.run();

    ASSERT_EQ(w.port.offered.size(), 1);
    QStringList offered;
    for (const ArchiveChoice& c : w.port.offered.first()) {
        offered << c.name + '|' + c.where;
    }
    EXPECT_EQ(offered, QStringList({"arhiv.rar|", "arhiv-2026-03-14-1930.rar|v oblaku",
                                    "arhiv-2026-03-10-1930.rar|v oblaku"}));
    EXPECT_EQ(w.port.offered.first().at(2).bytes, older.size());
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", kCloudOlder}, {"medikant.old", w.original}}));
    EXPECT_EQ(w.boxes().last(),
              "Information | Obnavljanje | Obnavljanje baze iz arhiva 10.03.2026 uspešno zaključeno");
    ASSERT_FALSE(w.port.textArhiv.isEmpty());
    EXPECT_TRUE(w.port.textArhiv.contains("Prenos iz oblaka 100%"));
    EXPECT_EQ(w.targetState(), target);
    EXPECT_TRUE(w.workFolders().isEmpty());
    EXPECT_TRUE(w.port.log.contains("Prenos arhiva iz oblaka " + store.endpoint + '/' + bucket +
                                    "/ordinacija/arhiv-2026-03-10-1930.rar"))
        << w.port.log.join('\n').toStdString();
}

// A stick without any archive still restores from the store: its newest archive, asked for by its date.
TEST(RestoreFromTheStore, ATargetWithoutAnArchiveRestoresTheStoresNewest) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(false);
    RestoreWorld w;
    store.put(bucket, "ordinacija/arhiv-2026-03-14-1930.rar", archiveOf(w, kCloudNewer));
    QFile::remove(w.archivePath());
    nameTheStore(w, bucket);

    w.run();

    EXPECT_TRUE(w.port.offered.isEmpty());
    EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", kCloudNewer}, {"medikant.old", w.original}}));
    EXPECT_EQ(w.boxes().last(),
              "Information | Obnavljanje | Obnavljanje baze iz arhiva 14.03.2026 uspešno zaključeno");
}

// What goes wrong with the store ends the run before the database is touched, and says so; a store that
// cannot be reached still leaves the target's archive to restore from.
TEST(RestoreFromTheStore, AFaultyDownloadOrAStoreAwayLeavesTheDatabase) {
    const TestStore& store = TestStore::get();
    struct Case {
        const char* name;
        bool storeAway;
        const char* expected;  // the start of the last box
    };
    const Case cases[] = {
        {"checksum off", false, "Error | Obnavljanje | Napaka pri prenosu arhiva iz oblaka: preneseni arhiv"},
        {"store away", true, "Information | Obnavljanje | Obnavljanje baze iz arhiva 15.03.2026 uspešno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bucket = store.newBucket(false);
        RestoreWorld w;
        store.put(bucket, "ordinacija/arhiv-2026-03-14-1930.rar", archiveOf(w, kCloudNewer), {},
                  hexOf(sha256("drugacen")));
        nameTheStore(w, bucket);
        if (c.storeAway) {
            w.inst.settings.values.insert("Oblak/Naslov", "http://127.0.0.1:9");
        }
        w.port.choiceScript = {1};

        w.run();

        EXPECT_TRUE(w.boxes().last().startsWith(c.expected)) << w.boxes().last().toStdString();
        EXPECT_TRUE(w.workFolders().isEmpty());
        if (c.storeAway) {
            EXPECT_TRUE(w.port.offered.isEmpty());
            EXPECT_TRUE(w.port.log.join('\n').contains("Arhivov v oblaku ni mogoče prikazati: "));
            EXPECT_EQ(w.databaseContents(),
                      Contents({{"medikant.mdb", w.archived}, {"medikant.old", w.original}}));
        } else {
            EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.original}}));
            EXPECT_TRUE(w.port.text2Value.contains("Obnovitev podatkov ni mogoča!"));
            EXPECT_TRUE(w.port.uraHistory.last());
        }
    }
}

}  // namespace
}  // namespace ma::test
