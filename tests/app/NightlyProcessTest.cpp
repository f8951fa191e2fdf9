// The real "medikant-arhiv --arhiviraj", run as the timer runs it: a process of its own in a program folder
// of its own, its settings in a real settings file. Encryption that cannot be silently off or weak, a key
// that no other process can read, and a stop from outside that puts the previous archive back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <thread>

#include "Doubles.h"
#include "SecretPoller.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("5a17c3e0924bd86f0e71a2c45b93d8"));
const QByteArray kPrevious = "the previous archive, byte for byte";

// Text that deflate takes its time over.
QByteArray databaseOf(int bytes) {
    QByteArray data;
    data.reserve(bytes + 64);
    for (int i = 0; data.size() < bytes; ++i) {
        data += "zapis " + QByteArray::number(i * 7919 % 100003) + " bolnik " + QByteArray::number(i) + '\n';
    }
    return data;
}

// A program folder with the utility and its archiver, a database folder, a target folder and a settings
// file, all in a temp folder.
class Practice {
  public:
    explicit Practice(int databaseBytes = 1 << 20) {
        program = root.path() + "/Medikant";
        database = root.path() + "/Baza";
        target = root.path() + "/Arhivi";
        for (const QString& folder : {program, database, target}) {
            QDir().mkpath(folder);
        }
        for (const QString& name : {QString("medikant-arhiv"), QString("rar")}) {
            QFile::copy(programDir() + '/' + name, program + '/' + name);
        }
        writeFile(database + "/medikant.mdb", databaseOf(databaseBytes));
        settingsFile = root.path() + "/config/MEDIKANT/MEDIKANT.ini";
        settings = {"[Baze]", "MDB=" + database, "TIP=A", "[Arhiv]", "LOKACIJA=DISK", "DISK=" + target};
    }

    void writeSettings(QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
        writeFile(settingsFile, settings.join('\n').toUtf8() + '\n');
        QFile::setPermissions(settingsFile, permissions);
    }

    // Starts the run in a process group of its own, as a timer's service runs it.
    void start() {
        process.setProgram(program + "/medikant-arhiv");
        process.setArguments({"--arhiviraj"});
        process.setWorkingDirectory(program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("RAR_THREADS", "1");
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it) {
            env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }
    int finish() {
        EXPECT_TRUE(process.waitForFinished(180000));
        errors = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    int run() {
        writeSettings();
        start();
        return finish();
    }

    // The archiver's verdict on an archive of the target, with the key or without one.
    int test(const QString& key) const {
        QProcess rar;
        rar.setProgram(program + "/rar");
        rar.setArguments(key.isEmpty() ? QStringList{"t", "-y", target + "/arhiv.rar"}
                                       : QStringList{"t", "-p", "-y", target + "/arhiv.rar"});
        rar.start();
        rar.write(key.toUtf8() + '\n');
        rar.closeWriteChannel();
        rar.waitForFinished();
        return rar.exitCode();
    }
    QStringList logLines() const {
        return QString::fromUtf8(readFile(program + "/arhiv/logfile.mdk")).split("\r\n", Qt::SkipEmptyParts);
    }

    QTemporaryDir root;
    QString program, database, target, settingsFile;
    QStringList settings;
    QMap<QString, QString> extraEnvironment;
    QProcess process;
    QString errors;
};

// Every process whose command line names this folder: the run and whatever it started.
QList<pid_t> processesOf(const QString& folder) {
    QList<pid_t> found;
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const pid_t pid = it.fileName().toInt(&number);
        if (number && readFile(it.filePath() + "/cmdline").contains(folder.toUtf8())) {
            found << pid;
        }
    }
    return found;
}

struct KeyCase {
    const char* name;
    const char* stored;  // "" leaves Kljuc out; "@lower" is the key in lower case with blanks
    int status;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class NightlyEncryption : public ::testing::TestWithParam<KeyCase> {};

// Encryption switched on is encryption: with no key or one that is not a key the run refuses before it
// touches the target, and a key stored in another spelling encrypts with the key of the recovery sheet.
TEST_P(NightlyEncryption, EncryptsWithTheSheetsKeyOrRefuses) {
    Practice practice;
    writeFile(practice.target + "/arhiv.rar", kPrevious);
    practice.settings << "Sifriranje=1";
    QString stored = GetParam().stored;
    if (stored == "@lower") {
        stored = kKey.toLower().replace('-', ' ');
    }
    if (!stored.isEmpty()) {
        practice.settings << "Kljuc=" + stored;
    }

    const int status = practice.run();

    EXPECT_EQ(status, GetParam().status) << practice.errors.toStdString();
    if (status == 0) {
        EXPECT_EQ(practice.test(kKey), 0);
        EXPECT_EQ(practice.test({}), 11);
        EXPECT_EQ(practice.test(stored), 11);
    } else {
        const QString refusal =
            "Šifriranje je vklopljeno, šifrirni ključ pa manjka ali ni veljaven! Zaženite nastavitev "
            "šifriranja.";
        EXPECT_TRUE(practice.logLines().contains(refusal)) << practice.logLines().join('\n').toStdString();
        EXPECT_TRUE(practice.errors.contains(refusal));
        EXPECT_EQ(readFile(practice.target + "/arhiv.rar"), kPrevious);
        EXPECT_EQ(QDir(practice.target).entryList(QDir::Files | QDir::Hidden), QStringList{"arhiv.rar"});
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, NightlyEncryption,
                         ::testing::Values(KeyCase{"NoKey", "", 3}, KeyCase{"OneLetter", "x", 3},
                                           KeyCase{"CheckGroupOff", "7Q2M-X9KD-4HWT-R8PZ-B3NV-6YCE-J5FA", 3},
                                           KeyCase{"LowerCaseWithBlanks", "@lower", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A settings file that holds a secret is its owner's alone, whatever mode it had.
TEST(Nightly, ASettingsFileWithAKeyIsTheOwnersAloneAfterTheRun) {
    Practice practice;
    practice.settings << "Sifriranje=1"
                      << "Kljuc=" + kKey;
    practice.writeSettings(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    practice.start();
    ASSERT_EQ(practice.finish(), 0) << practice.errors.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(practice.settingsFile.toLocal8Bit().constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// While encrypted runs go, no process's environment or command line ever holds the key: a poller reads
// them all as fast as it can.
TEST(Nightly, NoProcessShowsTheKeyInItsEnvironmentOrCommandLine) {
    SecretPoller poller(kKey.left(9).toUtf8());
    for (int round = 0; round < 3; ++round) {
        Practice practice(8 << 20);
        practice.settings << "Sifriranje=1"
                          << "Kljuc=" + kKey;
        EXPECT_EQ(practice.run(), 0) << practice.errors.toStdString();
    }
    poller.stop();
    EXPECT_GT(poller.looks(), 10);
    EXPECT_EQ(poller.seen(), 0);
}

// Another process of the user tries to open the standard input of every archiver that takes the key, as
// fast as it can, during encrypted runs: a pipe there would let it read the key as the utility writes it.
// The journal meanwhile holds no complaint about a missing key from the check that the archive does not
// open without it.
TEST(Nightly, NoOtherProcessCanOpenTheArchiversInput) {
    std::atomic<bool> running{true};
    std::atomic<int> tries{0};
    std::atomic<int> opened{0};
    std::thread spy([&] {
        while (running) {
            QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                const QByteArray cmdline = readFile(it.filePath() + "/cmdline");
                // After exec: an archiver told to take the key on its input.
                if (!cmdline.contains(QByteArray("rar\0", 4)) || !cmdline.contains(QByteArray("\0-p\0", 4))) {
                    continue;
                }
                ++tries;
                const int fd =
                    ::open((it.filePath() + "/fd/0").toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++opened;
                    ::close(fd);
                }
            }
        }
    });
    QString journal;
    for (int round = 0; round < 4; ++round) {
        Practice practice(8 << 20);
        practice.settings << "Sifriranje=1"
                          << "Kljuc=" + kKey;
        EXPECT_EQ(practice.run(), 0) << practice.errors.toStdString();
        journal += practice.errors;
    }
    running = false;
    spy.join();
    EXPECT_GT(tries, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(journal.contains("no key was given")) << journal.toStdString();
    EXPECT_TRUE(journal.contains("Arhiv uspešno zaključen!")) << journal.toStdString();
}

// A folder arhivRIP without files is nothing to archive: the night's run succeeds with the database archive,
// and the log says why there is no RIP archive.
TEST(Nightly, AnEmptyRipFolderIsNoFailure) {
    Practice practice;
    QDir().mkpath(practice.database + "/arhivRIP");
    EXPECT_EQ(practice.run(), 0) << practice.errors.toStdString();
    EXPECT_TRUE(QFile::exists(practice.target + "/arhiv.rar"));
    EXPECT_FALSE(QFile::exists(practice.target + "/arhivRIP.rar"));
    EXPECT_TRUE(
        practice.logLines().contains("V mapi arhivRIP ni datotek, zato arhiva RIP ni treba izdelati."))
        << practice.logLines().join('\n').toStdString();
}

enum class Phase { Packing, Copying, Testing };

struct StopCase {
    const char* name;
    Phase phase;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class NightlyStop : public ::testing::TestWithParam<StopCase> {};

// SIGTERM to the run's process group, as a shutdown sends it, while the archiver packs, while the copy goes
// to the target and while the copy is tested: the run ends with its own status, the previous archive is on
// the target byte for byte, nothing unfinished is left, no archiver outlives the run, and the log says so.
TEST_P(NightlyStop, TheRunPutsThePreviousArchiveBackAndEndsWithItsOwnStatus) {
    Practice practice(48 << 20);
    writeFile(practice.target + "/arhiv.rar", kPrevious);
    const Phase phase = GetParam().phase;
    if (phase == Phase::Copying) {
        // The copy goes slowly, as to a slow stick.
        practice.extraEnvironment.insert("LD_PRELOAD", RAR_FAULTS_LIBRARY);
        practice.extraEnvironment.insert("RAR_FAULT_SLOW_COPY_MS", "150");
    }
    practice.writeSettings();
    practice.start();
    const pid_t group = pid_t(practice.process.processId());

    // Waits for the phase: an archiver packing or testing the copy, or the copy's file on the target.
    QElapsedTimer waited;
    waited.start();
    bool reached = false;
    while (!reached && waited.elapsed() < 60000 && ::kill(group, 0) == 0) {
        if (phase == Phase::Copying) {
            for (const QString& name : QDir(practice.target).entryList(QDir::Files | QDir::Hidden)) {
                reached = reached || name.startsWith(".arhiv.rar.");
            }
        } else {
            const QByteArray wanted = phase == Phase::Packing
                                          ? QByteArray("rar\0a\0", 6)
                                          : QByteArray("rar\0t\0-y\0", 9) + practice.target.toUtf8();
            for (const pid_t pid : processesOf(practice.program)) {
                reached = reached || readFile(QString("/proc/%1/cmdline").arg(pid)).contains(wanted);
            }
        }
        if (!reached) {
            QThread::msleep(2);
        }
    }
    ASSERT_TRUE(reached) << practice.errors.toStdString();
    ::kill(-group, SIGTERM);

    EXPECT_EQ(practice.finish(), 11) << practice.errors.toStdString();
    EXPECT_EQ(readFile(practice.target + "/arhiv.rar"), kPrevious);
    EXPECT_EQ(QDir(practice.target).entryList(QDir::Files | QDir::Hidden), QStringList{"arhiv.rar"});
    EXPECT_FALSE(QFile::exists(practice.program + "/arhiv.rar"));
    EXPECT_FALSE(QFile::exists(practice.program + "/arhiv/arhiv.rar"));
    EXPECT_TRUE(processesOf(practice.program).isEmpty());
    const QString ending =
        "Arhiviranje prekinjeno, ker je bil program zaustavljen! Prejšnji arhiv je vrnjen na medij.";
    EXPECT_EQ(practice.logLines().last(), ending);
    EXPECT_TRUE(practice.errors.contains(ending));
}

INSTANTIATE_TEST_SUITE_P(Phases, NightlyStop,
                         ::testing::Values(StopCase{"MidPack", Phase::Packing},
                                           StopCase{"MidCopy", Phase::Copying},
                                           StopCase{"MidTest", Phase::Testing}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ma::test
