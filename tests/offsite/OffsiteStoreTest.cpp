// The off-site copy over the real client against the test store, in this process: the window's side of a
// copy (progress, texts, boxes), the store's retention over many nights and under lock, and downloads for a
// restore, with faults injected where they happen (the file system double, the store's own answers).
#include <gtest/gtest.h>

#include <utime.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include "CuttingProxy.h"
#include "Doubles.h"
#include "TestStore.h"
#include "archive/Generations.h"
#include "offsite/Checksums.h"
#include "offsite/OffsiteCopy.h"
#include "offsite/OffsiteRestore.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("5a17c3e0924bd86f0e71a2c45b93d8"));

QByteArray randomBytes(int size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

void setModified(const QString& path, const QDateTime& time) {
    const utimbuf times{time.toSecsSinceEpoch(), time.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);
}

// An installation whose target folder holds a tested arhiv.rar of the night, and whose settings name the
// test store's bucket.
struct Night {
    explicit Night(const QString& bucket, int lockDays = 1) {
        const TestStore& store = TestStore::get();
        target = inst.root.path() + "/Arhivi";
        QDir().mkpath(target);
        port.kind = kTargetDisk;
        port.location = target;
        port.drive = inst.fixedDrive();
        for (const auto& [key, value] : {std::pair{"Arhiv/Sifriranje", QString("1")},
                                         {"Arhiv/Kljuc", kKey},
                                         {"Oblak/Naslov", store.endpoint},
                                         {"Oblak/Vedro", bucket},
                                         {"Oblak/Regija", store.region},
                                         {"Oblak/Mapa", QString("ordinacija")},
                                         {"Oblak/DostopniKljuc", store.accessKey},
                                         {"Oblak/Skrivnost", store.secret},
                                         {"Oblak/ZaklepDni", QString::number(lockDays)}}) {
            inst.settings.values.insert(key, value);
        }
    }
    // The archive a run left on the target, made at `made`.
    void archive(const QByteArray& content, const QDateTime& made) {
        writeFile(target + "/arhiv.rar", content);
        setModified(target + "/arhiv.rar", made);
    }
    RunResult copy() {
        Services s = inst.services();
        return copyOffsite(s, port, ArchivesMade{true, false});
    }

    Installation inst;
    Globals globals = inst.globals();
    RecordingPort port{inst.fs, globals};
    QString target;
};

// A copy in parts, as the window sees it: the progress line counts up to 100 %, Text2 says it is done, no
// box waits for anyone, and the object carries the name of its generation, its checksum and its lock.
TEST(OffsiteCopy, ACopyInPartsShowsItsProgressAndEndsInText2) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    Night night(bucket);
    const QByteArray archive = randomBytes(40 << 20, 1);
    night.archive(archive, QDateTime(QDate(2026, 12, 12), QTime(19, 30, 12)));

    EXPECT_EQ(night.copy(), RunResult::Succeeded) << night.port.log.join('\n').toStdString();

    const QStringList& shown = night.port.textArhiv;
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.first(), "Kopiranje v oblak 0%");
    EXPECT_EQ(shown.last(), "Kopiranje v oblak 100%");
    int previous = -1;
    for (const QString& line : shown) {
        ASSERT_TRUE(line.startsWith("Kopiranje v oblak ") && line.endsWith('%')) << line.toStdString();
        const int percent = line.mid(18).chopped(1).toInt();
        EXPECT_GT(percent, previous);
        previous = percent;
    }
    EXPECT_GT(shown.size(), 10);
    EXPECT_GT(night.port.eventRounds, 10);
    EXPECT_TRUE(night.port.text2Value.endsWith("\r\nKopiranje v oblak uspešno zaključeno"));
    EXPECT_TRUE(night.inst.prompts.boxes.isEmpty());
    EXPECT_EQ(store.names(bucket), QStringList{"arhiv-2026-12-12-1930.rar"});
    const std::optional<StoredObject> object = store.head(bucket, "ordinacija/arhiv-2026-12-12-1930.rar");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->sha256Hex, hexOf(sha256(archive)));
    EXPECT_TRUE(object->etag.endsWith("-3")) << object->etag.toStdString();
    EXPECT_EQ(object->lockMode, "COMPLIANCE");
    EXPECT_GT(night.port.statusPasses, 0);
}

// The RIP archive goes into the store only where [Oblak] RIP=1 (scans are large and a line may be slow),
// under a name of its own; each archive only when this run made it.
TEST(OffsiteCopy, TheRipArchiveGoesOnlyWhereTheSettingsAskForIt) {
    const TestStore& store = TestStore::get();
    struct Case {
        const char* name;
        const char* rip;  // [Oblak] RIP
        ArchivesMade made;
        QStringList stored;
    };
    const Case cases[] = {
        {"both, RIP=1", "1", {true, true}, {"arhiv-2026-12-12-1930.rar", "arhivRIP-2026-12-12-1931.rar"}},
        {"both, no RIP setting", "", {true, true}, {"arhiv-2026-12-12-1930.rar"}},
        {"the RIP archive alone, RIP=1", "1", {false, true}, {"arhivRIP-2026-12-12-1931.rar"}},
        {"nothing made", "1", {false, false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bucket = store.newBucket(true);
        Night night(bucket);
        night.inst.settings.values.insert("Oblak/RIP", c.rip);
        night.archive("baza", QDateTime(QDate(2026, 12, 12), QTime(19, 30)));
        writeFile(night.target + "/arhivRIP.rar", "skeni");
        setModified(night.target + "/arhivRIP.rar", QDateTime(QDate(2026, 12, 12), QTime(19, 31)));
        Services s = night.inst.services();

        EXPECT_EQ(copyOffsite(s, night.port, c.made), RunResult::Succeeded);
        EXPECT_EQ(store.names(bucket), c.stored);
        EXPECT_EQ(night.port.log.isEmpty(), c.stored.isEmpty());
    }
}

// With encryption off, or settings that cannot be used, not one byte goes towards the store: a warning in
// the log, the box and Text2.
TEST(OffsiteCopy, NothingGoesTowardsTheStoreUnlessTheArchiveIsEncryptedAndTheSettingsFit) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    struct Case {
        const char* name;
        std::function<void(MemorySettings&)> change;
        QString reason;
    };
    const Case cases[] = {
        {"encryption off", [](MemorySettings& s) { s.values.remove("Arhiv/Sifriranje"); },
         kOffsiteNotEncryptedText},
        {"encryption switched off", [](MemorySettings& s) { s.values.insert("Arhiv/Sifriranje", "0"); },
         kOffsiteNotEncryptedText},
        {"no secret", [](MemorySettings& s) { s.values.remove("Oblak/Skrivnost"); },
         "dostopni ključ ali skrivnost shrambe manjka"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CuttingProxy proxy(store.port);
        Night night(bucket);
        night.inst.settings.values.insert("Oblak/Naslov",
                                          QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()));
        c.change(night.inst.settings);
        night.archive("arhiv", QDateTime::currentDateTime());

        EXPECT_EQ(night.copy(), RunResult::OffsiteFailed);

        EXPECT_EQ(proxy.forwarded, 0);
        ASSERT_EQ(night.inst.prompts.boxes.size(), 1);
        const auto& box = night.inst.prompts.boxes[0];
        EXPECT_EQ(box.kind, BoxKind::Error);
        EXPECT_EQ(box.title, "Kopiranje v oblak");
        EXPECT_TRUE(box.text.startsWith(kOffsiteFailedText + c.reason)) << box.text.toStdString();
        EXPECT_EQ(night.port.log.last(), box.text);
        EXPECT_TRUE(night.port.text2Value.endsWith("\r\n" + box.text));
    }
    EXPECT_TRUE(store.versions(bucket).isEmpty());
}

// The archive on the target cannot be read halfway through a copy in parts: a warning, and the upload is
// aborted.
TEST(OffsiteCopy, AnArchiveThatCannotBeReadIsAWarningAndNoUploadStaysOpen) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    Night night(bucket);
    night.archive(randomBytes(40 << 20, 2), QDateTime::currentDateTime());
    // The reads for the checksums (10 pieces of 4 MB), then the second part.
    night.inst.fs.failOn("readPart", "arhiv.rar", 12, 5);

    EXPECT_EQ(night.copy(), RunResult::OffsiteFailed);
    EXPECT_TRUE(
        night.port.log.last().startsWith(kOffsiteFailedText + "arhiva na mediju ni bilo mogoče prebrati"))
        << night.port.log.last().toStdString();
    EXPECT_TRUE(store.openUploads(bucket).isEmpty());
    EXPECT_TRUE(store.versions(bucket).isEmpty());
}

// Nights over fourteen months: the store keeps what [Oblak] Hrani names, as the target would.
TEST(OffsiteRetention, NightsOverFourteenMonthsLeaveWhatTheRuleNames) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(false);
    Night night(bucket, 0);
    QList<QDateTime> nights;
    for (QDate day(2025, 10, 3); day < QDate(2026, 11, 20); day = day.addDays(13)) {
        nights.append(QDateTime(day, QTime(19, 30)));
    }
    for (QDate day(2026, 11, 28); day <= QDate(2026, 12, 12); day = day.addDays(1)) {
        nights.append(QDateTime(day, QTime(19, 30)));
    }
    ASSERT_GE(nights.size(), 40);
    QList<Generation> all;
    for (int i = 0; i < nights.size(); ++i) {
        night.archive("noc " + QByteArray::number(i), nights[i]);
        ASSERT_EQ(night.copy(), RunResult::Succeeded) << night.port.log.join('\n').toStdString();
        all.append({generationName("arhiv", nights[i]), nights[i]});
    }

    QStringList expected;
    const QStringList removed = generationsToRemove(all, Retention::ofSetting(kRetentionDefault));
    for (const Generation& g : all) {
        if (!removed.contains(g.name)) {
            expected.append(g.name);
        }
    }
    expected.sort();
    EXPECT_EQ(store.names(bucket), expected);
    EXPECT_LT(expected.size(), nights.size());
    for (const QString& name : removed) {
        EXPECT_TRUE(night.port.log.contains("Starejši arhiv v oblaku odstranjen: " + name))
            << name.toStdString();
    }
    // Each name was removed version by version: no delete marker hides an archive that is still billed.
    EXPECT_EQ(store.versions(bucket, "ordinacija/").size(), expected.size());
}

// Generations still under lock stay when the rule lets them go, and go at the first run after their date;
// never fewer than three remain.
TEST(OffsiteRetention, LockedGenerationsStayUntilTheirDate) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    Night night(bucket);
    night.inst.settings.values.insert("Oblak/Hrani", "1D");
    const QDateTime until = store.now().addSecs(5);
    const QStringList old{"arhiv-2026-06-01-1930.rar", "arhiv-2026-07-01-1930.rar",
                          "arhiv-2026-08-01-1930.rar", "arhiv-2026-09-01-1930.rar",
                          "arhiv-2026-10-01-1930.rar"};
    for (int i = 0; i < old.size(); ++i) {
        store.put(bucket, "ordinacija/" + old[i], "star " + QByteArray::number(i),
                  i < 2 ? until : QDateTime());
    }
    night.archive("nocoj", QDateTime(QDate(2026, 12, 12), QTime(19, 30)));

    ASSERT_EQ(night.copy(), RunResult::Succeeded) << night.port.log.join('\n').toStdString();
    EXPECT_EQ(store.names(bucket),
              (QStringList{old[0], old[1], old[3], old[4], "arhiv-2026-12-12-1930.rar"}));
    for (const QString& name : {old[0], old[1]}) {
        EXPECT_TRUE(night.port.log.contains(kOffsiteKeptText + name));
    }
    EXPECT_TRUE(night.port.log.contains("Starejši arhiv v oblaku odstranjen: " + old[2]));

    QElapsedTimer waited;
    waited.start();
    while (store.now() <= until && waited.elapsed() < 60000) {
        QThread::msleep(200);
    }
    // The next run (the same archive is already there) removes them.
    ASSERT_EQ(night.copy(), RunResult::Succeeded);
    EXPECT_TRUE(night.port.log.contains(
        "Arhiv je že v oblaku: " + bucket + "/ordinacija/arhiv-2026-12-12-1930.rar (zaklenjen do " +
        night.inst.locale.shortDate(
            store.head(bucket, "ordinacija/arhiv-2026-12-12-1930.rar")->lockedUntil.toLocalTime().date()) +
        ")"));
    EXPECT_EQ(store.names(bucket), (QStringList{old[3], old[4], "arhiv-2026-12-12-1930.rar"}));
}

// What the restore's list of generations asks of the store: the generations newest first, and the chosen
// one downloaded to a folder, checked against the store; every failure leaves the folder as it was.
TEST(OffsiteRestore, GenerationsNewestFirstAndADownloadCheckedAgainstTheStore) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(false);
    const QByteArray big = randomBytes(20 << 20, 3);
    store.put(bucket, "ordinacija/arhiv-2026-12-10-1930.rar", big);
    store.put(bucket, "ordinacija/arhiv-2026-12-11-1930.rar", "poskodovan", {}, hexOf(sha256("drugacen")));
    store.put(bucket, "ordinacija/arhivRIP-2026-12-11-1931.rar", "rip");
    store.put(bucket, "ordinacija/drugo.txt", "ni arhiv");
    store.put(bucket, "druga-ordinacija/arhiv-2026-12-12-1930.rar", "tuj");
    const OffsiteSettings settings = store.settingsFor(bucket);
    S3Store s3(settings);

    const QList<OffsiteGeneration> list = listOffsiteGenerations(s3, settings, {"arhiv", "arhivRIP"});
    QStringList names;
    for (const OffsiteGeneration& g : list) {
        names << g.name;
    }
    EXPECT_EQ(names, (QStringList{"arhivRIP-2026-12-11-1931.rar", "arhiv-2026-12-11-1930.rar",
                                  "arhiv-2026-12-10-1930.rar"}));
    EXPECT_EQ(list.last().size, big.size());

    struct Case {
        const char* name;
        int generation;
        std::function<void(Installation&)> fault;
        bool space, mismatch, fsError;
    };
    const Case cases[] = {
        {"whole", 2, [](Installation&) {}, false, false, false},
        {"checksum off", 1, [](Installation&) {}, false, true, false},
        {"too little space", 2, [](Installation& i) { i.drives.drives[0].bytesAvailable = 10 << 20; }, true,
         false, false},
        {"disk fails while writing", 2, [](Installation& i) { i.fs.failOn("appendBytes", {}, 2, 28); }, false,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        const QString folder = inst.root.path() + "/Obnova";
        QDir().mkpath(folder);
        c.fault(inst);
        QList<int> progress;
        DownloadRefusal refusal;
        std::optional<FsError> fsError;
        bool failed = false;
        try {
            const QString path = downloadGeneration(
                s3, inst.fs, inst.drives, list[c.generation], folder, "arhiv.rar",
                [&](int p) { progress << p; }, &refusal);
            EXPECT_EQ(slashes(path), folder + "/arhiv.rar");
            EXPECT_TRUE(readFile(folder + "/arhiv.rar") == big);
            EXPECT_EQ(progress.last(), 100);
        } catch (const OffsiteError& e) {
            failed = true;
            EXPECT_FALSE(e.text.isEmpty());
        } catch (const FsError& e) {
            failed = true;
            fsError = e;
        }
        EXPECT_EQ(failed, c.space || c.mismatch || c.fsError);
        EXPECT_EQ(refusal.tooLittleSpace, c.space);
        EXPECT_EQ(refusal.mismatch, c.mismatch);
        EXPECT_EQ(fsError.has_value(), c.fsError);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  failed ? QStringList{} : QStringList{"arhiv.rar"});
    }
}

}  // namespace
}  // namespace ma::test
