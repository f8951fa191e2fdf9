// The real "medikant-arhiv --arhiviraj" and "--iz-oblaka" against the test store: each run a process of its
// own in a program folder of its own with a real settings file, each test in a bucket of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

#include "CuttingProxy.h"
#include "Doubles.h"
#include "SecretPoller.h"
#include "TestStore.h"
#include "archive/Commands.h"
#include "offsite/OffsiteCopy.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("5a17c3e0924bd86f0e71a2c45b93d8"));

QByteArray randomBytes(int size) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

// A program folder with the utility and its archiver, a database folder, a target folder and a settings
// file with [Oblak], all in a temp folder.
class Practice {
  public:
    // `databaseBytes` of incompressible data: from 32 MB on, the archive goes in parts.
    Practice(const QString& bucket, int databaseBytes = 1 << 20) {
        const TestStore& store = TestStore::get();
        program = root.path() + "/Medikant";
        database = root.path() + "/Baza";
        target = root.path() + "/Arhivi";
        for (const QString& folder : {program, database, target}) {
            QDir().mkpath(folder);
        }
        for (const QString& name : {QString("medikant-arhiv"), QString("rar")}) {
            QFile::copy(programDir() + '/' + name, program + '/' + name);
        }
        writeFile(database + "/medikant.mdb", accessDatabase(randomBytes(databaseBytes)));
        settingsFile = root.path() + "/config/MEDIKANT/MEDIKANT.ini";
        arhiv = {"[Baze]",        "MDB=" + database, "TIP=A",        "[Arhiv]",
                 "LOKACIJA=DISK", "DISK=" + target,  "Sifriranje=1", "Kljuc=" + kKey};
        oblak = {"[Oblak]",
                 "Naslov=" + store.endpoint,
                 "Vedro=" + bucket,
                 "Regija=" + store.region,
                 "Mapa=ordinacija",
                 "DostopniKljuc=" + store.accessKey,
                 "Skrivnost=" + store.secret,
                 "ZaklepDni=1"};
    }

    void writeSettings() {
        writeFile(settingsFile, (arhiv + oblak).join('\n').toUtf8() + '\n');
        QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner);
    }
    // Starts the utility in a process group of its own, as a timer's service runs it.
    void start(const QStringList& arguments = {"--arhiviraj"}, const QByteArray& input = {}) {
        writeSettings();
        process.setProgram(program + "/medikant-arhiv");
        process.setArguments(arguments);
        process.setWorkingDirectory(program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("RAR_THREADS", "1");
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
    }
    int finish() {
        EXPECT_TRUE(process.waitForFinished(240000));
        out = QString::fromLocal8Bit(process.readAllStandardOutput());
        errors = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int run(const QStringList& arguments = {"--arhiviraj"}, const QByteArray& input = {}) {
        start(arguments, input);
        return finish();
    }
    // The archiver's verdict on an archive, with the key (given as the utility gives it, through a socket:
    // a pipe would be open to every process of the user, which another test checks nobody can do).
    int test(const QString& archive) const {
        Command command;
        command.program = program + "/rar";
        command.arguments = QStringList{"t", "-y", archive};
        command.workingDirectory = program;
        command.onOutputLine = [](const QByteArray&) {};
        QtProcessRunner runner;
        return runner.run(withKey(command, kKey));
    }
    QStringList logLines() const {
        return QString::fromUtf8(readFile(program + "/arhiv/logfile.mdk")).split("\r\n", Qt::SkipEmptyParts);
    }
    QString journal() const { return logLines().join('\n') + "\n--- stderr:\n" + errors; }

    QTemporaryDir root;
    QString program, database, target, settingsFile;
    QStringList arhiv, oblak;
    QProcess process;
    QString out, errors;
};

// Sets "key=value" in a section's lines.
void setLine(QStringList& lines, const QString& key, const QString& value) {
    for (QString& line : lines) {
        if (line.startsWith(key + '=')) {
            line = key + '=' + value;
        }
    }
}

QString objectKey(const QString& name) {
    return "ordinacija/" + name;
}

// An encrypted archive of a real nightly run reaches the bucket as a locked object whose bytes are the
// archive on the target; the practice's own credentials cannot delete that version; a second night adds a
// second object.
TEST(OffsiteNight, AnEncryptedArchiveReachesTheBucketLockedByteForByte) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    Practice practice(bucket, 40 << 20);

    ASSERT_EQ(practice.run(), 0) << practice.journal().toStdString();
    const QStringList first = store.names(bucket);
    ASSERT_EQ(first.size(), 1) << first.join(' ').toStdString();
    EXPECT_TRUE(first[0].startsWith("arhiv-" + QDateTime::currentDateTime().toString("yyyy-MM-dd")));
    const QByteArray onTarget = readFile(practice.target + "/arhiv.rar");
    EXPECT_GT(onTarget.size(), 32 << 20);  // it went in parts
    EXPECT_TRUE(store.curlGet(bucket, objectKey(first[0])) == onTarget);
    const std::optional<StoredObject> object = store.head(bucket, objectKey(first[0]));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->lockMode, "COMPLIANCE");
    EXPECT_GT(object->lockedUntil, store.now().addSecs(23 * 3600));
    EXPECT_TRUE(practice.logLines().contains("Arhiv je kopiran v oblak: " + bucket + '/' +
                                             objectKey(first[0]) + " (zaklenjen do " +
                                             object->lockedUntil.toLocalTime().toString("dd.MM.yyyy") + ')'))
        << practice.journal().toStdString();

    const QList<StoredVersion> versions = store.versions(bucket);
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(store.curlDeleteVersion(bucket, versions[0].key, versions[0].versionId), 403);
    EXPECT_EQ(store.names(bucket), first);

    ASSERT_EQ(practice.run(), 0) << practice.journal().toStdString();
    const QStringList second = store.names(bucket);
    EXPECT_EQ(second.size(), 2) << second.join(' ').toStdString();
    EXPECT_TRUE(second.contains(first[0]));
    EXPECT_TRUE(store.openUploads(bucket).isEmpty());
}

// Patient data never leave unencrypted: with encryption off the archive is made, nothing is sent, and the
// night ends with 14 and a warning that says why and what to do.
TEST(OffsiteNight, AnUnencryptedArchiveStaysHomeAndTheNightEndsWith14) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    Practice practice(bucket);
    practice.arhiv.removeAll("Sifriranje=1");

    EXPECT_EQ(practice.run(), 14) << practice.journal().toStdString();
    const QString warning = kOffsiteFailedText + kOffsiteNotEncryptedText;
    EXPECT_TRUE(practice.logLines().contains(warning)) << practice.journal().toStdString();
    EXPECT_TRUE(practice.errors.contains(warning));
    EXPECT_TRUE(practice.logLines().contains("Arhiv uspešno zaključen!"));
    EXPECT_EQ(practice.test(practice.target + "/arhiv.rar"), 0);
    EXPECT_TRUE(store.versions(bucket).isEmpty());
}

struct FaultCase {
    const char* name;
    std::function<void(Practice&, CuttingProxy&, QString& bucket)> arrange;
    int status;
    const char* said;  // a part of the warning's reason
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class OffsiteNightFault : public ::testing::TestWithParam<FaultCase> {};

// Whatever goes wrong with the store, the local archive stands and tests whole, the night ends with 14 and a
// reason, and no upload in parts is left open; a line that drops once is tried again and the night succeeds.
TEST_P(OffsiteNightFault, TheLocalArchiveStandsAndNoUploadIsLeftOpen) {
    const TestStore& store = TestStore::get();
    QString bucket = store.newBucket(true);
    CuttingProxy proxy(store.port);
    Practice practice(bucket, 40 << 20);
    GetParam().arrange(practice, proxy, bucket);

    const int status = practice.run();

    EXPECT_EQ(status, GetParam().status) << practice.journal().toStdString();
    EXPECT_EQ(practice.test(practice.target + "/arhiv.rar"), 0);
    EXPECT_TRUE(practice.logLines().contains("Arhiv uspešno zaključen!"));
    EXPECT_TRUE(store.openUploads(bucket).isEmpty());
    if (status == 14) {
        const QString warning = practice.logLines().last();
        EXPECT_TRUE(warning.startsWith(kOffsiteFailedText)) << practice.journal().toStdString();
        EXPECT_TRUE(warning.contains(QString::fromUtf8(GetParam().said))) << warning.toStdString();
        EXPECT_TRUE(practice.errors.contains(warning));
    } else {
        const QStringList names = store.names(bucket);
        ASSERT_EQ(names.size(), 1);
        EXPECT_TRUE(store.curlGet(bucket, objectKey(names[0])) == readFile(practice.target + "/arhiv.rar"));
    }
}

QString throughProxy(const CuttingProxy& proxy) {
    return QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
}

INSTANTIATE_TEST_SUITE_P(Faults, OffsiteNightFault,
                         ::testing::Values(FaultCase{"StoreDown",
                                                     [](Practice& p, CuttingProxy&, QString&) {
                                                         setLine(p.oblak, "Naslov", "http://127.0.0.1:9");
                                                     },
                                                     14, "ni dosegljiva"},
                                           FaultCase{"WrongSecret",
                                                     [](Practice& p, CuttingProxy&, QString&) {
                                                         setLine(p.oblak, "Skrivnost", "napacna-skrivnost");
                                                     },
                                                     14, "DostopniKljuc in Skrivnost"},
                                           FaultCase{"BucketWithoutObjectLock",
                                                     [](Practice& p, CuttingProxy&, QString& bucket) {
                                                         bucket = TestStore::get().newBucket(false);
                                                         setLine(p.oblak, "Vedro", bucket);
                                                     },
                                                     14, "zaklepa objektov"},
                                           FaultCase{"LineDropsInEveryPart",
                                                     [](Practice& p, CuttingProxy& proxy, QString&) {
                                                         proxy.cutAfter = 3 << 20;
                                                         setLine(p.oblak, "Naslov", throughProxy(proxy));
                                                     },
                                                     14, "ni dosegljiva"},
                                           FaultCase{"LineDropsOnce",
                                                     [](Practice& p, CuttingProxy& proxy, QString&) {
                                                         proxy.cutAfter = 20 << 20;
                                                         proxy.cutsLeft = 1;
                                                         setLine(p.oblak, "Naslov", throughProxy(proxy));
                                                     },
                                                     0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every process whose command line names this folder: the run and whatever it started.
bool anyProcessOf(const QString& folder) {
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        if (readFile(it.filePath() + "/cmdline").contains(folder.toUtf8())) {
            return true;
        }
    }
    return false;
}

// SIGTERM in the middle of an upload in parts, as a shutdown sends it: the upload is aborted, the local
// archive stands, and the run ends as a stopped run does.
TEST(OffsiteNight, AStopMidUploadAbortsItAndTheLocalArchiveStands) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    CuttingProxy proxy(store.port);
    proxy.bytesPerMs = 4000;  // a slow line: about 4 MB a second
    Practice practice(bucket, 40 << 20);
    setLine(practice.oblak, "Naslov", throughProxy(proxy));
    practice.start();
    const pid_t group = pid_t(practice.process.processId());

    QElapsedTimer waited;
    waited.start();
    while (proxy.forwarded < (20 << 20) && waited.elapsed() < 120000 && ::kill(group, 0) == 0) {
        QThread::msleep(5);
    }
    ASSERT_GE(proxy.forwarded, 20 << 20) << practice.journal().toStdString();
    ASSERT_FALSE(store.openUploads(bucket).isEmpty());
    ::kill(-group, SIGTERM);

    EXPECT_EQ(practice.finish(), 11) << practice.journal().toStdString();
    EXPECT_TRUE(store.openUploads(bucket).isEmpty());
    EXPECT_TRUE(store.names(bucket).isEmpty());
    EXPECT_EQ(practice.test(practice.target + "/arhiv.rar"), 0);
    EXPECT_EQ(practice.logLines().last(),
              "Kopiranje v oblak prekinjeno, ker je bil program zaustavljen! Arhiv na mediju je ostal.");
    EXPECT_FALSE(anyProcessOf(practice.program));
}

// While nights upload and a new installation downloads, no process's environment or command line ever holds
// the store's secret: a poller reads them all as fast as it can.
TEST(OffsiteNight, NoProcessShowsTheSecretInItsEnvironmentOrCommandLine) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    SecretPoller poller(store.secret.toUtf8());
    Practice practice(bucket, 36 << 20);
    EXPECT_EQ(practice.run(), 0) << practice.journal().toStdString();
    QTemporaryDir folder;
    EXPECT_EQ(practice.run({"--iz-oblaka", folder.path()}), 0) << practice.journal().toStdString();
    poller.stop();
    EXPECT_GT(poller.looks(), 10);
    EXPECT_EQ(poller.seen(), 0);
}

struct FromCloudCase {
    const char* name;
    bool keyStored;     // else typed on standard input
    bool olderByName;   // the generation before the newest, named on the command line
    const char* typed;  // what is typed when the key is not stored ("@key": the sheet's key in lower case)
    int status;
};

void PrintTo(const FromCloudCase& c, std::ostream* os) {
    *os << c.name;
}

class FromCloud : public ::testing::TestWithParam<FromCloudCase> {};

// A practice that lost its computer: a fresh program folder whose settings hold only [Oblak] (and the sheet's
// key, or the key typed) gets the newest archive, or the one named, tested and byte for byte the archive that
// went up.
TEST_P(FromCloud, ANewInstallationGetsTheArchiveTestedAndEqual) {
    const TestStore& store = TestStore::get();
    const QString bucket = store.newBucket(true);
    const FromCloudCase& c = GetParam();
    Practice old(bucket);
    ASSERT_EQ(old.run(), 0) << old.journal().toStdString();
    const QByteArray older = readFile(old.target + "/arhiv.rar");
    const QString olderName = store.names(bucket).value(0);
    writeFile(old.database + "/medikant.mdb", accessDatabase(randomBytes(3 << 20)));
    ASSERT_EQ(old.run(), 0) << old.journal().toStdString();
    const QByteArray newest = readFile(old.target + "/arhiv.rar");
    QStringList names = store.names(bucket);
    ASSERT_EQ(names.size(), 2);
    names.removeAll(olderName);
    const QString newestName = names.value(0);  // a night of the same minute is "-2"

    Practice fresh(bucket);
    fresh.arhiv = c.keyStored ? QStringList{"[Arhiv]", "Kljuc=" + kKey} : QStringList{};
    QDir(fresh.database).removeRecursively();
    const QString folder = fresh.root.path() + "/Obnova";
    QDir().mkpath(folder);
    const QString typed = QString(c.typed) == "@key" ? kKey.toLower() : QString(c.typed);
    QStringList arguments{"--iz-oblaka", folder};
    const QString wanted = c.olderByName ? olderName : newestName;
    if (c.olderByName) {
        arguments << wanted;
    }
    const int status = fresh.run(arguments, typed.toUtf8() + '\n');

    EXPECT_EQ(status, c.status) << fresh.out.toStdString() << fresh.errors.toStdString();
    if (c.status == 0) {
        EXPECT_TRUE(fresh.out.indexOf(newestName) < fresh.out.indexOf(olderName)) << fresh.out.toStdString();
        EXPECT_TRUE(readFile(folder + "/arhiv.rar") == (c.olderByName ? older : newest));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"arhiv.rar"});
        EXPECT_TRUE(fresh.errors.contains("Arhiv " + wanted + " je prenesen in preverjen"));
    } else {
        EXPECT_FALSE(QFile::exists(folder + "/arhiv.rar"));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, FromCloud,
                         ::testing::Values(FromCloudCase{"KeyStoredNewest", true, false, "", 0},
                                           FromCloudCase{"KeyTypedOlderByName", false, true, "@key", 0},
                                           FromCloudCase{"KeyMistyped", false, false, "ABCD-EFGH", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ma::test
