#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "Doubles.h"
#include "platform/Posix.h"

namespace ma::test {
namespace {

// ---------------------------------------------------------------- settings

TEST(IniSettings, PlainTextBothWays) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/MEDIKANT/MEDIKANT.ini";
    IniSettings s(path);
    EXPECT_EQ(s.get("Arhiv", "LOKACIJA", "privzeto"), "privzeto");
    const QString codes = "123456,234567, 345678;\"x\"=č\\n";
    s.set("Arhiv", "Kode", codes);
    s.set("Arhiv", "LOKACIJA", "ZIP");
    s.set("Baze", "MDB", "/srv/praksa baza");
    s.set("Arhiv", "LOKACIJA", "DISK");  // replaced in place
    EXPECT_EQ(s.get("Arhiv", "Kode"), codes);
    EXPECT_EQ(s.get("arhiv", "lokacija"), "DISK");
    EXPECT_EQ(s.get("Baze", "MDB"), "/srv/praksa baza");
    EXPECT_EQ(s.get("Baze", "LOKACIJA", "-"), "-");
    EXPECT_EQ(
        readFile(path),
        QString("[Arhiv]\nKode=" + codes + "\nLOKACIJA=DISK\n\n[Baze]\nMDB=/srv/praksa baza\n").toUtf8());
}

TEST(IniSettings, ReadsAFileWrittenByHand) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/m.ini";
    writeFile(path, "; Medikant\r\n[Baze]\r\nTIP=S\r\nMDB = /srv/baza\r\n[Arhiv]\r\nZIP=/media/ana/USB\r\n");
    IniSettings s(path);
    EXPECT_EQ(s.get("Baze", "TIP"), "S");
    EXPECT_EQ(s.get("Baze", "MDB"), " /srv/baza");
    EXPECT_EQ(s.get("Arhiv", "ZIP"), "/media/ana/USB");
    s.set("Baze", "SQLS", "SRV");
    EXPECT_EQ(s.get("Baze", "SQLS"), "SRV");
    EXPECT_EQ(s.get("Arhiv", "ZIP"), "/media/ana/USB");
}

// ---------------------------------------------------------------- drives

class DrivesTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString sys;
    QString mountInfo;
    void SetUp() override {
        sys = dir.path() + "/sys";
        mountInfo = dir.path() + "/mountinfo";
    }
    // A block device in the fake sysfs; a partition sits below its disk.
    void device(const QString& majMin, const QString& path, const char* removable) {
        QDir().mkpath(sys + path);
        if (removable) {
            writeFile(sys + path + "/removable", removable);
        }
        QDir().mkpath(sys + "/dev/block");
        QFile::link(sys + path, sys + "/dev/block/" + majMin);
    }
};

TEST_F(DrivesTest, ListAndTypes) {
    device("8:0", "/devices/pci0/ata1/block/sda", "0");
    device("8:1", "/devices/pci0/ata1/block/sda/sda1", nullptr);
    device("8:17", "/devices/pci0/usb1/1-1/block/sdb/sdb1", nullptr);
    device("8:32", "/devices/pci0/mmc/block/mmcblk0", "1");
    device("11:0", "/devices/pci0/ata2/block/sr0", "1");
    device("2:0", "/devices/platform/floppy/block/fd0", "1");
    writeFile(mountInfo,
              "21 27 0:20 / /proc rw - proc proc rw\n"
              "27 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
              "30 27 0:25 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
              "31 27 0:26 / /dev/shm rw - tmpfs tmpfs rw\n"
              "32 27 8:17 / /media/ana/MOJ\\040USB rw shared:1 - vfat /dev/sdb1 rw\n"
              "33 27 8:32 / /mnt/kartica rw - exfat /dev/mmcblk0 rw\n"
              "34 27 11:0 / /media/ana/CD rw - iso9660 /dev/sr0 ro\n"
              "35 27 2:0 / /mnt/floppy rw - vfat /dev/fd0 rw\n"
              "36 27 0:40 / /mnt/nas rw - nfs4 srv:/izvoz rw\n"
              "37 27 0:41 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
              "38 27 0:42 / /tmp rw - tmpfs tmpfs rw\n"
              "39 27 8:17 / /home/ana/stik rw - vfat /dev/sdb1 rw\n");
    PosixDrives drives(mountInfo, sys);
    QList<std::pair<QString, DriveType>> got;
    for (const DriveInfo& d : drives.list()) {
        got.append({d.name, d.type});
    }
    const QList<std::pair<QString, DriveType>> expected = {
        {"/", DriveType::Fixed},
        {"/media/ana/MOJ USB", DriveType::Removable},
        {"/mnt/kartica", DriveType::Removable},
        {"/media/ana/CD", DriveType::Optical},
        {"/mnt/floppy", DriveType::Floppy},
        {"/mnt/nas", DriveType::Network},
        {"/tmp", DriveType::RamDisk},
        {"/home/ana/stik", DriveType::Removable},
    };
    EXPECT_EQ(got, expected);

    EXPECT_EQ(drives.driveOf("/media/ana/MOJ USB/arhiv/nova"), "/media/ana/MOJ USB");
    EXPECT_EQ(drives.driveOf("/media/ana/MOJ USBX"), "/");
    EXPECT_EQ(drives.driveOf("/tmp"), "/tmp");
    EXPECT_EQ(drives.driveOf("/ne/obstaja"), "/");
    EXPECT_EQ(drives.driveOf("relativna/pot"), "");
    EXPECT_EQ(drives.driveOf(""), "");
    EXPECT_TRUE(drives.exists("/"));
    EXPECT_FALSE(drives.exists("/media/ana/DRUG"));
    EXPECT_FALSE(drives.ready("/media/ana/DRUG"));
}

// What a desktop mounts below /media is not always a stick: each kind of device is told by sysfs.
TEST_F(DrivesTest, RemovableMeansRemovable) {
    struct Case {
        const char* name;
        QString majMin;
        QString sysPath;  // empty: no block device
        const char* removableFlag;
        QString mountLine;  // fstype source
        DriveType type;
        const char* diskFlag = "0";                     // the removable flag of a partition's disk
        const char* mountPoint = "/media/ana/NOSILEC";  // where the desktop mounted it
    };
    const Case cases[] = {
        {"USB stick", "8:17", "/devices/pci0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1", "0", "vfat /dev/sdb1",
         DriveType::Removable},
        {"SD card", "179:1", "/devices/pci0/mmc_host/mmc0/mmc0:0001/block/mmcblk0/mmcblk0p1", "0",
         "exfat /dev/mmcblk0p1", DriveType::Removable},
        {"card reader that reports removable media", "8:33", "/devices/pci0/ata3/block/sdc/sdc1", "1",
         "vfat /dev/sdc1", DriveType::Removable},
        {"partition whose disk alone says removable", "8:49", "/devices/pci0/ata4/block/sdd/sdd1", nullptr,
         "vfat /dev/sdd1", DriveType::Removable, "1", "/mnt/zunanji"},
        {"disk image the desktop mounted", "7:0", "/devices/virtual/block/loop0", "0", "vfat /dev/loop0",
         DriveType::Removable},
        {"disk image mounted outside the desktop's folders", "7:1", "/devices/virtual/block/loop1", "0",
         "ext4 /dev/loop1", DriveType::Fixed, "0", "/mnt/obraz"},
        {"internal SATA partition", "8:2", "/devices/pci0/ata1/host0/block/sda/sda2", "0", "ext4 /dev/sda2",
         DriveType::Fixed},
        {"network share", "0:50", {}, nullptr, "cifs //srv/arhiv", DriveType::Network},
        {"optical disc", "11:0", "/devices/pci0/ata2/block/sr0", "1", "iso9660 /dev/sr0", DriveType::Optical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(sys).removeRecursively();
        if (!c.sysPath.isEmpty()) {
            device(c.majMin, c.sysPath, c.removableFlag);
            // A partition's disk: the flag is read there too.
            writeFile(sys + c.sysPath + "/../removable", c.diskFlag);
        }
        writeFile(mountInfo,
                  "27 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                  "40 27 " +
                      c.majMin.toUtf8() + " / " + c.mountPoint + " rw - " + c.mountLine.toUtf8() + " rw\n");
        PosixDrives drives(mountInfo, sys);
        EXPECT_EQ(drives.typeOf(c.mountPoint), c.type);
    }
}

TEST_F(DrivesTest, TheRealMachineHasARootDrive) {
    PosixDrives drives;
    EXPECT_FALSE(drives.driveOf(QDir::currentPath()).isEmpty());
    EXPECT_TRUE(drives.ready(drives.driveOf(QDir::currentPath())));
    EXPECT_GT(drives.bytesAvailable(drives.driveOf(QDir::currentPath())), 0);
    EXPECT_THROW(drives.bytesAvailable("/ni/takega/pogona"), FsError);
}

// ---------------------------------------------------------------- file system

TEST(PosixFileSystem, OperationsAndTheirFailures) {
    QTemporaryDir dir;
    const QString d = dir.path();
    PosixFileSystem fs;
    writeFile(d + "/a.mdb", "abc");
    fs.setReadOnly(d + "/a.mdb", true);

    // A read-only file is copied over, renamed, and deleted all the same.
    writeFile(d + "/b.mdb", "old");
    fs.setReadOnly(d + "/b.mdb", true);
    fs.copyFile(d + "/a.mdb", d + "/b.mdb");
    EXPECT_EQ(readFile(d + "/b.mdb"), "abc");
    EXPECT_EQ(fs.lastModified(d + "/b.mdb"), fs.lastModified(d + "/a.mdb"));
    EXPECT_EQ(fs.length(d + "/b.mdb"), 3);

    // A copy onto itself is refused and leaves the file whole.
    EXPECT_THROW(fs.copyFile(d + "/a.mdb", d + "/./a.mdb"), FsError);
    EXPECT_EQ(readFile(d + "/a.mdb"), "abc");

    // A rename never replaces.
    EXPECT_THROW(fs.rename(d + "/a.mdb", d + "/b.mdb"), FsError);
    EXPECT_EQ(readFile(d + "/a.mdb"), "abc");
    fs.rename(d + "/b.mdb", d + "/c.old");
    EXPECT_FALSE(fs.fileExists(d + "/b.mdb"));
    fs.removeFile(d + "/c.old");
    EXPECT_FALSE(fs.fileExists(d + "/c.old"));

    try {
        fs.removeFile(d + "/ni.mdb");
        FAIL() << "no error";
    } catch (const FsError& e) {
        EXPECT_EQ(e.number, ENOENT);
        EXPECT_FALSE(e.description.isEmpty());
    }
    EXPECT_THROW(fs.createFolder(d + "/ni/tu"), FsError);
    EXPECT_THROW(fs.createFolder(d), FsError);
    fs.createFolder(d + "/mapa č");
    EXPECT_TRUE(fs.folderExists(d + "/mapa č"));
    EXPECT_FALSE(fs.fileExists(d + "/mapa č"));
    EXPECT_THROW(fs.length(d + "/ni"), FsError);
    EXPECT_THROW(fs.readText(d + "/ni"), FsError);
}

TEST(PosixFileSystem, ListingSeparatesFoldersFromEverythingElse) {
    QTemporaryDir dir, outside;
    const QString d = dir.path();
    PosixFileSystem fs;
    writeFile(d + "/.skrita", "h");
    writeFile(d + "/navadna", "n");
    QDir().mkpath(d + "/pod");
    QFile::link(outside.path(), d + "/povezava");
    QStringList files = fs.listFiles(d);
    files.sort();
    EXPECT_EQ(files, (QStringList{".skrita", "navadna", "povezava"}));
    EXPECT_EQ(fs.listFolders(d), QStringList{"pod"});
    // Removing a link never touches what it points at.
    writeFile(outside.path() + "/ostane", "o");
    fs.removeFile(d + "/povezava");
    EXPECT_TRUE(QFile::exists(outside.path() + "/ostane"));
    EXPECT_THROW(fs.listFiles(d + "/ni"), FsError);
}

TEST(PosixFileSystem, TextInTheSystemEncoding) {
    QTemporaryDir dir;
    PosixFileSystem fs;
    const QString path = dir.path() + "/logfile.mdk";
    fs.appendText(path, "Počiščen LOG\r\n");
    fs.appendText(path, "Vklop\r\n");
    EXPECT_EQ(fs.readText(path), "Počiščen LOG\r\nVklop\r\n");
    fs.writeText(path, "BAZA=x");
    EXPECT_EQ(fs.readText(path), "BAZA=x");
}

// ---------------------------------------------------------------- processes

TEST(QtProcessRunner, NoShellAndExtraEnvironment) {
    QTemporaryDir dir;
    QtProcessRunner runner;
    const QString weird = dir.path() + "/a b;$(touch x)'\"";
    QDir().mkpath(weird);
    EXPECT_EQ(runner.run({"/bin/sh",
                          {"-c", "printf %s \"$SKRITO\" > out; pwd >> out", "ignored"},
                          weird,
                          {{"SKRITO", "geslo"}},
                          {},
                          {},
                          {}}),
              0);
    EXPECT_EQ(readFile(weird + "/out"), ("geslo" + weird + "\n").toUtf8());
    EXPECT_FALSE(QFile::exists(dir.path() + "/x"));
    EXPECT_NE(runner.run({dir.path() + "/ni-programa", {}, {}, {}, {}, {}, {}}), 0);
    // The exit status of a child that ended by itself; a crash is no status.
    EXPECT_EQ(runner.run({"/bin/sh", {"-c", "exit 3"}, {}, {}, {}, {}, {}}), 3);
    EXPECT_EQ(runner.run({"/bin/sh", {"-c", "kill -9 $$"}, {}, {}, {}, {}, {}}), ProcessRunner::kNotRun);
}

// A child that writes faster than the window reads never waits on a full pipe, and every line arrives, in
// order, whole.
TEST(QtProcessRunner, OutputLinesArriveAsTheyComeAndAFastWriterNeverStalls) {
    QtProcessRunner runner;
    QStringList lines;
    Command command{"python3",
                    {"-c",
                     "import sys\n"
                     "for i in range(200000):\n"
                     "    sys.stdout.write('%3d%%\\n' % (i % 101))\n"
                     "sys.stdout.write('zadnja brez konca')\n"},
                    {},
                    {},
                    [&lines](const QByteArray& line) { lines.append(QString::fromUtf8(line)); },
                    {},
                    {}};
    EXPECT_EQ(runner.run(command), 0);
    ASSERT_EQ(lines.size(), 200001);
    EXPECT_EQ(lines.at(0), "  0%");
    EXPECT_EQ(lines.at(142), " 41%");
    EXPECT_EQ(lines.at(100), "100%");
    EXPECT_EQ(lines.last(), "zadnja brez konca");

    // The Windows archiver rewrites its percentage in place: backspaces and carriage returns end a line too.
    lines.clear();
    command.arguments = QStringList{"-c",
                                    "import sys\nsys.stdout.write('Adding    medikant.mdb      "
                                    "5%\\b\\b\\b\\b 42%\\b\\b\\b\\b100%\\r\\nDone')"};
    EXPECT_EQ(runner.run(command), 0);
    EXPECT_EQ(lines, QStringList({"Adding    medikant.mdb      5%", " 42%", "100%", "Done"}));
}

// ---------------------------------------------------------------- message boxes

TEST(QtPrompts, SloveneButtonsIconsAndAnswers) {
    struct Case {
        BoxKind kind;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString press;
        Answer answer;
    };
    const QList<Case> cases = {
        {BoxKind::Error, QMessageBox::Critical, {"V redu"}, "V redu", Answer::Ok},
        {BoxKind::Information, QMessageBox::Information, {"V redu"}, "V redu", Answer::Ok},
        {BoxKind::Plain, QMessageBox::NoIcon, {"V redu"}, "V redu", Answer::Ok},
        {BoxKind::Question, QMessageBox::NoIcon, {"&Da", "&Ne"}, "&Ne", Answer::No},
        {BoxKind::Question, QMessageBox::NoIcon, {"&Da", "&Ne"}, "&Da", Answer::Yes},
    };
    QtPrompts prompts;
    for (const Case& c : cases) {
        QStringList seen;
        QString title, defaultButton;
        QMessageBox::Icon icon = QMessageBox::Warning;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            icon = box->icon();
            QAbstractButton* press = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen << b->text();
                if (b->text() == c.press) {
                    press = b;
                }
            }
            if (box->defaultButton()) {
                defaultButton = box->defaultButton()->text();
            }
            ASSERT_NE(press, nullptr);
            press->click();
        });
        EXPECT_EQ(prompts.show(c.kind, "Naslov", "Besedilo"), c.answer);
        seen.sort();
        EXPECT_EQ(seen, c.buttons);
        EXPECT_EQ(title, "Naslov");
        EXPECT_EQ(icon, c.icon);
        if (c.kind == BoxKind::Question) {
            EXPECT_EQ(defaultButton, "&Da");
        }
    }
}

// ---------------------------------------------------------------- names

TEST(PosixNames, TheSystemsOwn) {
    EXPECT_EQ(pathSeparator(), QLatin1Char('/'));
    EXPECT_EQ(programFileName("rar"), "rar");
    EXPECT_EQ(systemDriveName(), "/");
    EXPECT_EQ(utilityCommand(), "medikant-arhiv");
}

}  // namespace
}  // namespace ma::test
