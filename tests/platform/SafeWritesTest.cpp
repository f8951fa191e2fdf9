// What the real file system, the settings and the instance lock promise when something goes wrong: a full
// disk halfway through, a link planted where the utility writes, a folder written another way, a second
// start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Doubles.h"
#include "app/SingleInstance.h"
#include "platform/Posix.h"

namespace ma::test {
namespace {

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// ---------------------------------------------------------------- copies and rewrites

TEST(SafeWrites, ADiskFullHalfwayLeavesTheOldFileAndNoPart) {
    QTemporaryDir dir;
    const QString d = dir.path();
    PosixFileSystem fs;
    writeFile(d + "/novo.rar", QByteArray(1 << 20, 'n'));
    writeFile(d + "/cilj/arhiv.rar", "prejsnji arhiv");
    writeFile(d + "/cilj/nastavitve.ini", "[Arhiv]\n");
    {
        FileSizeLimit full(64 * 1024);
        EXPECT_THROW(fs.copyFile(d + "/novo.rar", d + "/cilj/arhiv.rar"), FsError);
        EXPECT_THROW(fs.writeBytes(d + "/cilj/nastavitve.ini", QByteArray(1 << 20, 'x')), FsError);
    }
    EXPECT_EQ(readFile(d + "/cilj/arhiv.rar"), "prejsnji arhiv");
    EXPECT_EQ(readFile(d + "/cilj/nastavitve.ini"), "[Arhiv]\n");
    EXPECT_EQ(entries(d + "/cilj"), (QStringList{"arhiv.rar", "nastavitve.ini"}));
}

TEST(SafeWrites, ALinkWhereTheUtilityWritesIsReplacedNeverFollowed) {
    QTemporaryDir dir;
    const QString d = dir.path();
    PosixFileSystem fs;
    writeFile(d + "/baza/medikant.mdb", "ZIVA BAZA");
    writeFile(d + "/arhiv.rar", "arhiv");
    QDir().mkpath(d + "/delo");
    for (const char* name : {"/delo/arhiv.rar", "/delo/skripta.sql", "/delo/logfile.mdk"}) {
        ASSERT_TRUE(QFile::link(d + "/baza/medikant.mdb", d + name));
    }
    fs.copyFile(d + "/arhiv.rar", d + "/delo/arhiv.rar");
    fs.writeBytes(d + "/delo/skripta.sql", "GO");
    EXPECT_THROW(fs.appendText(d + "/delo/logfile.mdk", "vrstica\r\n"), FsError);

    EXPECT_EQ(readFile(d + "/baza/medikant.mdb"), "ZIVA BAZA");
    EXPECT_FALSE(QFileInfo(d + "/delo/arhiv.rar").isSymLink());
    EXPECT_EQ(readFile(d + "/delo/arhiv.rar"), "arhiv");
    EXPECT_EQ(readFile(d + "/delo/skripta.sql"), "GO");
}

TEST(SafeWrites, ARewriteKeepsThePermissionsOfTheFileItReplaces) {
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QString path = dir.path() + "/skripta.sql";
    writeFile(path, "stara");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    fs.writeBytes(path, "nova");
    EXPECT_EQ(QFile::permissions(path),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadUser | QFile::WriteUser);
    fs.writeBytes(dir.path() + "/zasebna.ini", "x", true);
    EXPECT_EQ(QFile::permissions(dir.path() + "/zasebna.ini"),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// The settings file is its owner's alone whenever it holds a secret (the archive key, the SQL password, the
// mail password, the off-site store's secret), whatever its mode was, and from its first write; without a
// secret, a file keeps the mode it was given.
TEST(SafeWrites, TheSettingsFileWithASecretIsTheOwnersAlone) {
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file yet
        const char* key;
        bool privateAfter;
        const char* section = "Arhiv";
    };
    const Case cases[] = {
        {"a new file", nullptr, "LOKACIJA", true},
        {"an open file that gets the key", "[Arhiv]\nDISK=/arhiv\n", "Kljuc", true},
        {"an open file that gets the SQL password", "[Arhiv]\n", "SqlGeslo", true},
        {"an open file that gets the off-site store's secret", "[Oblak]\nVedro=ordinacija\n", "Skrivnost",
         true, "Oblak"},
        {"an open file that already holds the key", "[Arhiv]\nKLJUC=prej\n", "ZadnjiArhiv", true},
        {"an open file without a secret", "[Arhiv]\nDISK=/arhiv\n", "LOKACIJA", false},
        {"an open file that gets the mail password", "[Arhiv]\nDISK=/arhiv\n", "Geslo", true, "Obvestila"},
        {"an open file that already holds the mail password", "[Obvestila]\ngeslo=prej\n", "ZadnjiArhiv",
         true},
        {"a Geslo of another section", "[Arhiv]\nDISK=/arhiv\n", "Geslo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/MEDIKANT/MEDIKANT.ini";
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                          QFile::ReadGroup | QFile::ReadOther;
        if (c.before != nullptr) {
            writeFile(path, c.before);
            QFile::setPermissions(path, open);
        }
        IniSettings(path).set(c.section, c.key, "vrednost");
        EXPECT_EQ(QFile::permissions(path),
                  c.privateAfter ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                 : open);
    }
}

// Run in a child of the test below, with the fault library recording renames and what is forced to disk.
TEST(SafeWritesChild, DISABLED_RenamesCopiesAndRewrites) {
    const QByteArray d = qgetenv("MA_SYNC_DIR");
    if (d.isEmpty()) {
        GTEST_SKIP() << "run by SafeWrites.EveryRenameIsFollowedByItsFoldersOnTheDisk";
    }
    PosixFileSystem fs;
    fs.writeBytes(d + "/a/nastavitve.ini", "[Arhiv]\n");
    fs.copyFile(d + "/a/nastavitve.ini", d + "/b/arhiv.rar");
    fs.rename(d + "/b/arhiv.rar", d + "/a/arhiv.rar");
    fs.rename(d + "/a/arhiv.rar", d + "/a/arhiv2.rar");
}

// A rename is on the disk only when the folders that changed are: each one of the file system's (of a
// rewrite, a copy, a move) is followed by its folder forced to disk, and a move's by both folders.
TEST(SafeWrites, EveryRenameIsFollowedByItsFoldersOnTheDisk) {
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + "/a");
    QDir().mkpath(d + "/b");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MA_SYNC_DIR", d);
    env.insert("LD_PRELOAD", RAR_FAULTS_LIBRARY);
    env.insert("ASAN_OPTIONS", "verify_asan_link_order=0");
    env.insert("RAR_FAULT_SYNC_LOG", d + "/log");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SafeWritesChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    const QStringList lines = QString::fromUtf8(readFile(d + "/log")).split('\n', Qt::SkipEmptyParts);
    int renames = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList rename = lines[i].split(' ');
        if (rename.value(0) != "rename" || !rename.value(2).startsWith(d)) {
            continue;
        }
        ++renames;
        QStringList folders{QFileInfo(rename.value(2)).path()};
        if (QFileInfo(rename.value(1)).path() != folders.first()) {
            folders << QFileInfo(rename.value(1)).path();
        }
        // Before the next rename, each folder is forced to disk.
        qsizetype next = i + 1;
        while (next < lines.size() && !lines[next].startsWith("rename ")) {
            ++next;
        }
        for (const QString& folder : folders) {
            EXPECT_TRUE(lines.mid(i + 1, next - i - 1).contains("fsync " + folder))
                << lines[i].toStdString() << " is not followed by fsync " << folder.toStdString();
        }
    }
    EXPECT_EQ(renames, 4) << lines.join('\n').toStdString();
}

// What reads a copy after it was made (the test of the archive on the target) must read the medium, not
// pages the copy left in memory: a stick that lost part of what it took is caught only that way.
TEST(SafeWrites, ACopyIsReadBackFromTheMediumNotFromMemory) {
    QTemporaryDir dir;
    struct statfs where {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &where), 0);
    if (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC) {
        GTEST_SKIP() << "the temporary folder lives in memory";
    }
    const QString from = dir.path() + "/arhiv.rar";
    const QString to = dir.path() + "/cilj.rar";
    writeFile(from, QByteArray(8 << 20, 'a'));
    PosixFileSystem().copyFile(from, to);

    const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::size_t size = std::size_t(8) << 20;
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(map, MAP_FAILED);
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + std::size_t(page) - 1) / std::size_t(page));
    ASSERT_EQ(::mincore(map, size, resident.data()), 0);
    ::munmap(map, size);
    ::close(fd);
    EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return (p & 1) != 0; }),
              0);
}

// ---------------------------------------------------------------- folders compared as folders

TEST(SameFolder, FoldersAreComparedByWhatTheyAreNotHowTheyAreWritten) {
    QTemporaryDir dir;
    const QString d = dir.path();
    PosixFileSystem fs;
    QDir().mkpath(d + "/Baza/pod");
    QDir().mkpath(d + "/Druga");
    QFile::link(d + "/Baza", d + "/povezava");
    struct Case {
        QString a, b;
        bool same;
    };
    const Case cases[] = {
        {d + "/Baza", d + "/Baza", true},
        {d + "/Baza", d + "/BAZA", true},  // the same text in any letter case
        {d + "/Baza", d + "/Baza/", true},
        {d + "/Baza", d + "/Baza/.", true},
        {d + "/Baza", d + "//Baza", true},
        {d + "/Baza", d + "/Baza/pod/..", true},
        {d + "/Baza", d + "/povezava", true},
        {d + "/Baza", d + "/povezava/pod/../", true},
        {d + "/Nova/x", d + "/Nova//x/.", true},  // not there yet: compared as cleaned text
        {d + "/Baza", d + "/Druga", false},
        {d + "/Baza", d + "/Baza/pod", false},
        {d + "/Baza", QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fs.sameFolder(c.a, c.b), c.same) << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(fs.sameFolder(c.b, c.a), c.same) << c.b.toStdString() << " vs " << c.a.toStdString();
    }
    EXPECT_TRUE(fs.folderWithin(d + "/povezava/pod", d + "/Baza"));
    EXPECT_TRUE(fs.folderWithin(d + "/Baza/pod/nova", d + "//Baza/"));
    EXPECT_TRUE(fs.folderWithin(d + "/Baza", d + "/povezava"));
    EXPECT_FALSE(fs.folderWithin(d + "/Druga", d + "/Baza"));
    EXPECT_FALSE(fs.folderWithin(d + "/Baza", d + "/Baza/pod"));
    // Names that share a beginning are different folders: the stick /media/USB2 is not inside /media/USB.
    QDir().mkpath(d + "/USB");
    QDir().mkpath(d + "/USB2/arhiv");
    EXPECT_FALSE(fs.folderWithin(d + "/USB2", d + "/USB"));
    EXPECT_FALSE(fs.folderWithin(d + "/USB2/arhiv", d + "/USB"));
    EXPECT_FALSE(fs.folderWithin(d + "/USB", d + "/USB2"));
    EXPECT_FALSE(fs.sameFolder(d + "/USB", d + "/USB2"));
}

// The same folder mounted a second time elsewhere (a bind mount) has another canonical path: only its
// device and inode tell that it is the folder.
TEST(SameFolder, AFolderMountedASecondTimeIsTheSameFolder) {
    QTemporaryDir dir;
    const QString d = dir.path();
    QDir().mkpath(d + "/Baza/pod");
    QDir().mkpath(d + "/vez");
    if (::mount(QFile::encodeName(d + "/Baza").constData(), QFile::encodeName(d + "/vez").constData(),
                nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
    }
    PosixFileSystem fs;
    EXPECT_TRUE(fs.sameFolder(d + "/vez", d + "/Baza"));
    EXPECT_TRUE(fs.folderWithin(d + "/vez/pod", d + "/Baza"));
    EXPECT_TRUE(fs.folderWithin(d + "/Baza/pod", d + "/vez"));
    ::umount2(QFile::encodeName(d + "/vez").constData(), MNT_DETACH);
}

// ---------------------------------------------------------------- settings that cannot be lost

TEST(IniSettingsFaults, AFailedWriteLeavesTheFileByteForByte) {
    // A hand-edited file: Windows line ends, a Latin-2 comment, a value the program does not touch.
    const QByteArray original =
        "; Ambulanta \xe8\xb9\xbe\r\n[Baze]\r\nMDB=/srv/baza\r\nTIP=S\r\n"
        "[Arhiv]\r\nKode=123456\r\nSqlGeslo=skrivno\r\n";
    struct Case {
        const char* name;
        std::function<void(FaultyFileSystem&)> fault;
    };
    const Case cases[] = {
        {"disk full", [](FaultyFileSystem& fs) { fs.failHalfway("writeBytes", "MEDIKANT.ini", 16); }},
        {"unreadable", [](FaultyFileSystem& fs) { fs.failOn("readBytes", "MEDIKANT.ini", 1, EACCES); }},
        {"rename refused", [](FaultyFileSystem& fs) { fs.failOn("writeBytes", "MEDIKANT.ini", 1, EIO); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.path() + "/MEDIKANT/MEDIKANT.ini";
        writeFile(path, original);
        FaultyFileSystem fs;
        c.fault(fs);
        IniSettings settings(path, &fs);
        EXPECT_THROW(settings.set("Arhiv", "LOKACIJA", "ZIP"), FsError);
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(entries(dir.path() + "/MEDIKANT"), QStringList{"MEDIKANT.ini"});
    }
}

TEST(IniSettingsFaults, LinesThatDoNotChangeKeepTheirBytes) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/MEDIKANT.ini";
    writeFile(
        path,
        "; Ambulanta \xe8\xb9\xbe\r\n[Arhiv]\r\nZIP=/media/stari\r\nOpomba=\xe8rka\r\n[Baze]\r\nMDB=/srv");
    IniSettings settings(path);
    settings.set("Arhiv", "ZIP", "/media/USB");
    settings.set("Arhiv", "LOKACIJA", "ZIP");
    settings.set("Arhiv", "ZIP", "/media/USB");  // the same value: nothing to write
    EXPECT_EQ(readFile(path),
              "; Ambulanta \xe8\xb9\xbe\r\n[Arhiv]\r\nZIP=/media/USB\r\nOpomba=\xe8rka\r\nLOKACIJA=ZIP\r\n"
              "[Baze]\r\nMDB=/srv");
    settings.set("Nova", "K", "v");
    EXPECT_TRUE(readFile(path).endsWith("[Baze]\r\nMDB=/srv\n\r\n[Nova]\r\nK=v\r\n"));
}

// ---------------------------------------------------------------- one running utility

TEST(SingleInstance, ASecondStartIsRefusedUntilTheFirstEnds) {
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QString program = dir.path() + "/Medikant";
    QDir().mkpath(program);
    // Another utility: a separate process holding the lock.
    QProcess first;
    first.setProgram("python3");
    first.setArguments({"-c",
                        "import fcntl, sys, time\n"
                        "f = open(sys.argv[1], 'a')\n"
                        "fcntl.flock(f, fcntl.LOCK_EX)\n"
                        "print('zaklenjeno', flush=True)\n"
                        "time.sleep(600)\n",
                        instanceLockFile(program)});
    QDir().mkpath(program + "/arhiv");
    first.start();
    ASSERT_TRUE(first.waitForReadyRead(30000));
    {
        InstanceLock lock;
        EXPECT_FALSE(claimInstance(lock, fs, program));
    }
    // Killed outright: the system lets go of its lock.
    first.kill();
    first.waitForFinished();
    InstanceLock lock;
    EXPECT_TRUE(claimInstance(lock, fs, program));
    InstanceLock second;
    EXPECT_FALSE(claimInstance(second, fs, program));

    ScriptedPrompts prompts;
    refuseSecondInstance(prompts);
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(prompts.boxes[0].title, "Medikant - Arhiv");
    EXPECT_EQ(prompts.boxes[0].text, "Program Medikant Arhiv je že zagnan!");
}

TEST(SingleInstance, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QString program = dir.path() + "/Medikant";
    writeFile(dir.path() + "/baza.mdb", "ZIVA BAZA");
    QDir().mkpath(program + "/arhiv");
    QFile::link(dir.path() + "/baza.mdb", instanceLockFile(program));
    InstanceLock lock;
    EXPECT_TRUE(claimInstance(lock, fs, program));  // not held, but the start goes on
    EXPECT_EQ(readFile(dir.path() + "/baza.mdb"), "ZIVA BAZA");
}

}  // namespace
}  // namespace ma::test
