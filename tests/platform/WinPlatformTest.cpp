// The Win32 platform layer against the same behaviour as the POSIX one: the settings in the registry, a full
// disk halfway through a rewrite, reparse points where the utility writes, folders compared as folders, the
// drives, the process runner's quoting and its job object, one instance per program folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <tuple>

#include "Doubles.h"
#include "app/SingleInstance.h"
#include "platform/Real.h"

namespace ma::test {
namespace {

// Turns the forward slashes that QTemporaryDir returns into backslashes, so the paths given to
// WinFileSystem and to the Win32 calls below are in the system's own form.
QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Lists every entry of a folder, hidden and system ones included, sorted by name and without "."
// and "..", so a part file left behind by a failed write would show up in the comparisons.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// WinChild.exe is expected next to the test executable; its modes print their arguments, sleep
// after writing their process id, or run a sleeping copy through the process runner.
QString childProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/WinChild.exe");
}

// ---------------------------------------------------------------- settings in the registry

// A key of its own below HKEY_CURRENT_USER, removed at the end.
class TestKey {
  public:
    // The process id in the key's name keeps two test runs at the same time apart; the path is
    // relative to HKEY_CURRENT_USER.
    TestKey()
        : key_(QStringLiteral("Software\\MedikantArhivTest\\") + QString::number(::GetCurrentProcessId())) {}
    // Deletes the key with all its sections, so no value outlives the test; the result of the call
    // is not checked.
    ~TestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path(QString()).c_str()); }
    const QString& key() const { return key_; }
    // An empty section gives the test key itself; "Arhiv" gives the key followed by "\Arhiv" as a
    // subkey.
    std::wstring path(const QString& section) const {
        return (section.isEmpty() ? key_ : key_ + QLatin1Char('\\') + section).toStdWString();
    }
    // A value as another program (Medikant) writes it: REG_SZ with its terminating null.
    void writeString(const QString& section, const QString& name, const QString& value) const {
        HKEY k = nullptr;
        // Creates the section's subkey if it is missing, with only the right to set values.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path(section).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                    nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        // The size passed on counts the terminating null: "S" is stored as (1 + 1) * 2 = 4 bytes.
        const std::wstring text = value.toStdWString();
        ::RegSetValueExW(k, name.toStdWString().c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(text.c_str()),
                         DWORD((text.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(k);
    }
    // The stored bytes and type of a value.
    QByteArray raw(const QString& section, const QString& name, DWORD* type) const {
        // The value is read into a fixed buffer of 4096 bytes.
        BYTE data[4096];
        // Goes in as the buffer's capacity and comes back as the number of bytes stored.
        DWORD size = sizeof data;
        // RRF_RT_ANY accepts any value type and RRF_NOEXPAND leaves expandable text as stored, so
        // the bytes are the value's own; any failure, a missing value included, gives an empty
        // array.
        if (::RegGetValueW(HKEY_CURRENT_USER, path(section).c_str(), name.toStdWString().c_str(),
                           RRF_RT_ANY | RRF_NOEXPAND, type, data, &size) != ERROR_SUCCESS) {
            return {};
        }
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    }

  private:
    QString key_;
};

// A missing value yields the default; text with letters outside Latin-1 makes the round trip and
// lands as REG_SZ.
TEST(RegistrySettings, PlainTextBothWaysByteForByte) {
    TestKey key;
    RegistrySettings s(key.key());
    EXPECT_EQ(s.get("Arhiv", "LOKACIJA", "privzeto"), "privzeto");
    const QString slovene = QStringLiteral("C:\\Čiščenje\\Žabe in ščurki, ŠĐČĆŽ šđčćž");
    const QString codes = QStringLiteral("111111,222222, 333333");
    s.set("Arhiv", "DISK", slovene);
    s.set("Arhiv", "Kode", codes);
    EXPECT_EQ(s.get("Arhiv", "DISK"), slovene);
    // Both the section and the name are given here in another letter case and still find the
    // value.
    EXPECT_EQ(s.get("arhiv", "disk"), slovene);  // the registry's names know no letter case
    EXPECT_EQ(s.get("Arhiv", "Kode"), codes);    // one string, never a list
    DWORD type = 0;
    // The stored form is the UTF-16 text plus one null character: a value of n characters takes (n
    // + 1) * 2 bytes.
    const QString expected = slovene + QChar(0);
    EXPECT_EQ(key.raw("Arhiv", "DISK", &type),
              QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2));
    EXPECT_EQ(type, DWORD(REG_SZ));
    // An empty value is stored as a value, not removed, so reading it back gives the empty text
    // and not the default.
    s.set("Arhiv", "DISK", QString());
    EXPECT_EQ(s.get("Arhiv", "DISK", "privzeto"), QString());
}

// Values written as REG_SZ with their null, as another program writes them, are read back without
// the null; a name that is absent falls back to the default.
TEST(RegistrySettings, ReadsWhatMedikantWroteUnderItsSection) {
    TestKey key;
    key.writeString("Baze", "MDB", QStringLiteral("D:\\Ordinacija Šentjur\\Baza"));
    key.writeString("Baze", "TIP", QStringLiteral("S"));
    RegistrySettings s(key.key());
    EXPECT_EQ(s.get("Baze", "MDB"), QStringLiteral("D:\\Ordinacija Šentjur\\Baza"));
    EXPECT_EQ(s.get("Baze", "TIP", "A"), "S");
    EXPECT_EQ(s.get("Baze", "SQLS", "ni"), "ni");
    // The settings' own key when none is given, a path below HKEY_CURRENT_USER.
    EXPECT_EQ(QString(RegistrySettings::defaultKey()),
              QStringLiteral("Software\\VB and VBA Program Settings\\MEDIKANT"));
}

// Four names hold secrets: the archive key, the SQL password, the mail password and the off-site
// store's secret, in three sections.
TEST(RegistrySettings, SecretsAreStoredProtectedNeverInTheClear) {
    TestKey key;
    RegistrySettings s(key.key());
    const QString archiveKey = QStringLiteral("ABCD-EFGH-JKLM-NPQR-STUV-WXYZ-2345");
    const QString password = QStringLiteral("geslo-Š1");
    const QString mailPassword = QStringLiteral("pošta-Ž2");
    s.set("Arhiv", "Kljuc", archiveKey);
    const QString storeSecret = QStringLiteral("oblak/Skrivnost+9");
    s.set("Arhiv", "SqlGeslo", password);
    s.set("Obvestila", "Geslo", mailPassword);
    s.set("Oblak", "Skrivnost", storeSecret);
    EXPECT_EQ(s.get("Arhiv", "Kljuc"), archiveKey);
    EXPECT_EQ(s.get("Arhiv", "SqlGeslo"), password);
    EXPECT_EQ(s.get("Obvestila", "Geslo"), mailPassword);
    EXPECT_EQ(s.get("Oblak", "Skrivnost"), storeSecret);
    // For each secret the raw value must be REG_BINARY and hold neither the secret's UTF-8 bytes
    // nor its UTF-16 bytes, while get still returns the plain text.
    for (const auto& [section, name, secret] :
         {std::tuple{QStringLiteral("Arhiv"), QStringLiteral("Kljuc"), archiveKey},
          std::tuple{QStringLiteral("Arhiv"), QStringLiteral("SqlGeslo"), password},
          std::tuple{QStringLiteral("Obvestila"), QStringLiteral("Geslo"), mailPassword},
          std::tuple{QStringLiteral("Oblak"), QStringLiteral("Skrivnost"), storeSecret}}) {
        DWORD type = 0;
        const QByteArray stored = key.raw(section, name, &type);
        EXPECT_EQ(type, DWORD(REG_BINARY)) << qPrintable(name);
        EXPECT_FALSE(stored.contains(secret.toUtf8())) << qPrintable(name);
        EXPECT_FALSE(
            stored.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
    }
    // A password and a key typed into the registry by hand are read as they stand, and the next write to
    // the settings protects them, whatever value it writes.
    key.writeString("Arhiv", "SqlGeslo", QStringLiteral("ročno"));
    // Both values are overwritten here as plain REG_SZ text, as a hand edit would leave them.
    key.writeString("Arhiv", "Kljuc", archiveKey);
    EXPECT_EQ(s.get("Arhiv", "SqlGeslo"), QStringLiteral("ročno"));
    EXPECT_EQ(s.get("Arhiv", "Kljuc"), archiveKey);
    // A write of a value that is no secret; the loop below checks that it also turned both
    // hand-typed secrets back into REG_BINARY, unreadable in the raw bytes yet unchanged for get.
    s.set("Arhiv", "ZadnjiArhiv", QStringLiteral("12.12.2026 19:31:02"));
    for (const auto& [name, secret] : {std::pair{QStringLiteral("Kljuc"), archiveKey},
                                       std::pair{QStringLiteral("SqlGeslo"), QStringLiteral("ročno")}}) {
        DWORD type = 0;
        const QByteArray stored = key.raw("Arhiv", name, &type);
        EXPECT_EQ(type, DWORD(REG_BINARY)) << qPrintable(name);
        EXPECT_FALSE(
            stored.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
        EXPECT_EQ(s.get("Arhiv", name), secret);
    }
    EXPECT_EQ(s.get("Arhiv", "ZadnjiArhiv"), QStringLiteral("12.12.2026 19:31:02"));
}

// ---------------------------------------------------------------- copies and rewrites

TEST(WinSafeWrites, ADiskFullHalfwayLeavesTheOldFileAndNoPart) {
    QTemporaryDir dir;
    const QString d = native(dir.path());
    WinFileSystem fs;
    writeFile(d + "\\novo.rar", QByteArray(1 << 20, 'n'));
    writeFile(d + "\\cilj\\arhiv.rar", "prejsnji arhiv");
    writeFile(d + "\\cilj\\nastavitve.ini", "[Arhiv]\n");
    {
        // Inside this scope the 1 MiB copy and the 1 MiB rewrite are expected to fail; the copy
        // with ERROR_DISK_FULL and a description that is not empty.
        FileSizeLimit full(64 * 1024);
        try {
            fs.copyFile(d + "\\novo.rar", d + "\\cilj\\arhiv.rar");
            // Reached only when copyFile returned instead of throwing.
            ADD_FAILURE() << "the copy went through a full disk";
        } catch (const FsError& e) {
            EXPECT_EQ(e.number, ERROR_DISK_FULL);
            EXPECT_FALSE(e.description.isEmpty());
        }
        EXPECT_THROW(fs.writeBytes(d + "\\cilj\\nastavitve.ini", QByteArray(1 << 20, 'x')), FsError);
    }
    // After both failures the old contents stand and the folder holds only the two original files,
    // with no part file beside them.
    EXPECT_EQ(readFile(d + "\\cilj\\arhiv.rar"), "prejsnji arhiv");
    EXPECT_EQ(readFile(d + "\\cilj\\nastavitve.ini"), "[Arhiv]\n");
    EXPECT_EQ(entries(d + "\\cilj"), (QStringList{"arhiv.rar", "nastavitve.ini"}));
    // Without the limit the same copy replaces the file, read-only or not, and keeps its original's date.
    fs.setReadOnly(d + "\\cilj\\arhiv.rar", true);
    // Counts progress calls; a 1 MiB copy must report at least once.
    int reported = 0;
    fs.copyFile(d + "\\novo.rar", d + "\\cilj\\arhiv.rar", [&](std::int64_t, std::int64_t) { ++reported; });
    EXPECT_EQ(readFile(d + "\\cilj\\arhiv.rar"), QByteArray(1 << 20, 'n'));
    EXPECT_GE(reported, 1);
    // The copy carries over the source's modification time, not the time of copying.
    EXPECT_EQ(fs.lastModified(d + "\\cilj\\arhiv.rar"), fs.lastModified(d + "\\novo.rar"));
    EXPECT_EQ(entries(d + "\\cilj"), (QStringList{"arhiv.rar", "nastavitve.ini"}));
    // The two names differ only in letter case and name the same file, so the copy is refused with
    // FsError.
    EXPECT_THROW(fs.copyFile(d + "\\novo.rar", d + "\\NOVO.RAR"), FsError);  // never onto itself
}

TEST(WinSafeWrites, LongAndSloveneNamesThroughout) {
    QTemporaryDir dir;
    WinFileSystem fs;
    QString deep = native(dir.path());
    // Each round adds a segment of 30 characters and creates it, so every level exists; the loop
    // ends once the path has 300 or more characters, past the classic 260-character limit.
    while (deep.size() < 300) {
        deep += QStringLiteral("\\mapa z dolgim imenom Čebelica");
        fs.createFolder(deep);
    }
    const QString file = deep + QStringLiteral("\\Šifra žabe.rar");
    fs.writeBytes(file, "vsebina");
    EXPECT_TRUE(fs.fileExists(file));
    EXPECT_EQ(fs.readBytes(file), "vsebina");
    // Seven bytes, the length of "vsebina".
    EXPECT_EQ(fs.length(file), 7);
    EXPECT_EQ(fs.listFiles(deep), QStringList{QStringLiteral("Šifra žabe.rar")});
    fs.copyFile(file, deep + QStringLiteral("\\kopija.rar"));
    fs.rename(deep + QStringLiteral("\\kopija.rar"), deep + QStringLiteral("\\preimenovana.rar"));
    // A rename onto a name that already exists throws instead of replacing that file.
    EXPECT_THROW(fs.rename(file, deep + QStringLiteral("\\preimenovana.rar")), FsError);  // the name is taken
    fs.removeFile(file);
    fs.removeFile(deep + QStringLiteral("\\preimenovana.rar"));
    EXPECT_TRUE(fs.listFiles(deep).isEmpty());
    // Text in the system's code page: letters that every code page of a Slovene practice's Windows has.
    fs.writeText(deep + QStringLiteral("\\besedilo.txt"), QStringLiteral("Arhiv uspešno shranjen, žig"));
    // The text goes out and comes back through the system's code page, so only letters present in
    // it are used.
    EXPECT_EQ(fs.readText(deep + QStringLiteral("\\besedilo.txt")),
              QStringLiteral("Arhiv uspešno shranjen, žig"));
}

// ---------------------------------------------------------------- reparse points

TEST(WinReparsePoints, AreReplacedOrRemovedThemselvesNeverFollowed) {
    QTemporaryDir dir;
    const QString d = native(dir.path());
    WinFileSystem fs;
    writeFile(d + "\\baza\\medikant.mdb", "ZIVA BAZA");
    writeFile(d + "\\arhiv.rar", "arhiv");
    fs.createFolder(d + "\\delo");
    for (const char* name : {"\\delo\\arhiv.rar", "\\delo\\skripta.sql", "\\delo\\logfile.mdk"}) {
        // Each of the three files the utility writes is made a link to the database file.
        ASSERT_TRUE(makeLink(d + "\\baza\\medikant.mdb", d + name)) << name;
    }
    // Wine 8 makes a Unix link that it reports as no file at all (INVALID_FILE_ATTRIBUTES), not as a reparse
    // point: the log's refusal of a link can only be seen where links are reparse points. What holds on both:
    // nothing is written through a link.
    const DWORD linkAttributes = ::GetFileAttributesW((d + "\\delo\\logfile.mdk").toStdWString().c_str());
    // True only where the link's attributes can be read and carry the reparse-point flag.
    const bool reparsePoints =
        linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder, for the folder checks further down.
    ASSERT_TRUE(makeLink(d + "\\baza", d + "\\delo\\mapa"));

    // The copy and the rewrite must replace the links themselves: the database keeps its text and
    // the two names hold the new contents.
    fs.copyFile(d + "\\arhiv.rar", d + "\\delo\\arhiv.rar");
    fs.writeBytes(d + "\\delo\\skripta.sql", "GO");
    // The append must refuse a link only where links are reparse points; elsewhere an FsError is
    // ignored and only the untouched database is checked.
    if (reparsePoints) {
        EXPECT_THROW(fs.appendText(d + "\\delo\\logfile.mdk", "vrstica\r\n"), FsError);
    } else {
        try {
            fs.appendText(d + "\\delo\\logfile.mdk", "vrstica\r\n");
        } catch (const FsError&) {
        }
    }
    EXPECT_EQ(readFile(d + "\\baza\\medikant.mdb"), "ZIVA BAZA");
    EXPECT_EQ(readFile(d + "\\delo\\arhiv.rar"), "arhiv");
    EXPECT_EQ(readFile(d + "\\delo\\skripta.sql"), "GO");

    // A linked folder lists with the files and is removed as a link: what it points at stays.
    if (!QFileInfo(d + "\\delo\\mapa\\medikant.mdb").exists()) {
        GTEST_SKIP() << "this system's folder links do not lead to their folder (Wine 8)";
    }
    // A folder link counts as a folder for folderExists but is listed with the files and left out
    // of the folders.
    EXPECT_TRUE(fs.folderExists(d + "\\delo\\mapa"));
    EXPECT_TRUE(fs.fileExists(d + "\\delo\\mapa"));
    EXPECT_TRUE(fs.listFiles(d + "\\delo").contains("mapa"));
    EXPECT_FALSE(fs.listFolders(d + "\\delo").contains("mapa"));
    // Comparisons follow the link to its folder, also against a name in another letter case.
    EXPECT_TRUE(fs.sameFolder(d + "\\delo\\mapa", d + "\\baza"));
    EXPECT_TRUE(fs.folderWithin(d + "\\delo\\mapa\\nova", d + "\\BAZA"));
    // Removing the link removes only the link: the folder it led to and its file stay.
    fs.removeFile(d + "\\delo\\mapa");
    EXPECT_FALSE(fs.folderExists(d + "\\delo\\mapa"));
    EXPECT_EQ(readFile(d + "\\baza\\medikant.mdb"), "ZIVA BAZA");
    fs.removeFile(d + "\\delo\\logfile.mdk");
    EXPECT_EQ(readFile(d + "\\baza\\medikant.mdb"), "ZIVA BAZA");

    // The instance lock is never taken through a link either.
    ASSERT_TRUE(makeLink(d + "\\baza\\medikant.mdb", d + "\\delo\\MedikantArhiv.lock"));
    InstanceLock lock;
    // A lock file that is a link makes acquire throw rather than open the file it points at.
    EXPECT_THROW(lock.acquire(d + "\\delo\\MedikantArhiv.lock"), FsError);
    EXPECT_EQ(readFile(d + "\\baza\\medikant.mdb"), "ZIVA BAZA");
}

// ---------------------------------------------------------------- folders compared as folders

TEST(WinSameFolder, FoldersAreComparedByWhatTheyAreNotHowTheyAreWritten) {
    QTemporaryDir dir;
    const QString d = native(dir.path());
    WinFileSystem fs;
    fs.createFolder(d + "\\Baza");
    fs.createFolder(d + "\\Baza\\pod");
    fs.createFolder(d + "\\Druga");
    struct Case {
        QString a, b;
        bool same;
    };
    // Besides the POSIX cases: forward slashes with lower case, and the "\\?\" prefix, all name
    // the same folder.
    const Case cases[] = {
        {d + "\\Baza", d + "\\Baza", true},
        {d + "\\Baza", d + "\\BAZA", true},
        {d + "\\Baza", d + "\\Baza\\", true},
        {d + "\\Baza", d + "\\Baza\\.", true},
        {d + "\\Baza", d + "\\\\Baza", true},
        {d + "\\Baza", d + "\\Baza\\pod\\..", true},
        {d + "\\Baza", dir.path() + "/baza", true},
        {d + "\\Baza", "\\\\?\\" + d + "\\Baza", true},
        {d + "\\Nova\\x", d + "\\nova\\\\x\\.", true},  // not there yet: compared as cleaned text
        {d + "\\Baza", d + "\\Druga", false},
        {d + "\\Baza", d + "\\Baza\\pod", false},
        {d + "\\Baza", QString(), false},
    };
    // Each pair is checked both ways round, since sameFolder must not depend on the order of its
    // arguments.
    for (const Case& c : cases) {
        EXPECT_EQ(fs.sameFolder(c.a, c.b), c.same) << c.a.toStdString() << " vs " << c.b.toStdString();
        EXPECT_EQ(fs.sameFolder(c.b, c.a), c.same) << c.b.toStdString() << " vs " << c.a.toStdString();
    }
    EXPECT_TRUE(fs.folderWithin(d + "\\Baza\\pod\\nova", d + "\\\\BAZA\\"));
    EXPECT_FALSE(fs.folderWithin(d + "\\Druga", d + "\\Baza"));
    EXPECT_FALSE(fs.folderWithin(d + "\\Baza", d + "\\Baza\\pod"));
    // "Bazaa" starts with the text "Baza" but is another folder, not within it.
    EXPECT_FALSE(fs.folderWithin(d + "\\Bazaa", d + "\\Baza"));

    // An identity exists for a folder that is there and equals the identity of any other spelling
    // of it; a missing folder has none.
    const std::optional<FileIdentity> a = fs.identity(d + "\\Baza");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(fs.identity(d + "\\baza\\pod\\.."), a);
    EXPECT_NE(fs.identity(d + "\\Druga"), a);
    EXPECT_EQ(fs.identity(d + "\\Manjka"), std::nullopt);
    // d.left(2) is the drive letter and its colon, such as "C:"; its identity's device must be the
    // one of the folder on that drive.
    EXPECT_EQ(fs.identity(d.left(2))->device, a->device);  // "c:" is the root of its drive
}

// ---------------------------------------------------------------- drives

TEST(WinDrives, LettersTypesAndFreeSpace) {
    WinDrives drives;
    const QList<DriveInfo> list = drives.list();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(drives.typeOf("c:"), DriveType::Fixed);
    for (const DriveInfo& d : list) {
        // Every drive name is two characters, a letter and a colon, in lower case.
        EXPECT_TRUE(d.name.size() == 2 && d.name[1] == ':' && d.name == d.name.toLower())
            << qPrintable(d.name);
    }
    EXPECT_TRUE(drives.exists("c:"));
    EXPECT_TRUE(drives.exists("C:"));
    EXPECT_TRUE(drives.ready("c:"));
    // A letter without its colon is not a drive name.
    EXPECT_FALSE(drives.exists("c"));
    // driveOf gives the lower-case drive of a path, the drive itself, or empty text when the path
    // names no drive.
    EXPECT_EQ(drives.driveOf("C:\\Medikant\\arhiv"), "c:");
    EXPECT_EQ(drives.driveOf("e:"), "e:");
    EXPECT_EQ(drives.driveOf("arhiv"), QString());
    EXPECT_EQ(drives.driveOf(QString()), QString());

    ULARGE_INTEGER free{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(L"C:\\", &free, nullptr, nullptr));
    const std::int64_t available = drives.bytesAvailable("c:");
    EXPECT_GT(available, 0);
    // The two readings may differ by less than 64 MiB, since free space can change between the
    // calls.
    EXPECT_LT(std::abs(available - std::int64_t(free.QuadPart)), std::int64_t(64) << 20);

    // A letter no drive has.
    QString missing;
    // Searches from z down to e for a letter no drive uses; if every one is taken, the assertion
    // below stops the test.
    for (char letter = 'z'; letter > 'd'; --letter) {
        if (!drives.exists(QString(QChar(letter)) + ':')) {
            missing = QString(QChar(letter)) + ':';
            break;
        }
    }
    ASSERT_FALSE(missing.isEmpty());
    EXPECT_FALSE(drives.ready(missing));
    EXPECT_THROW(drives.bytesAvailable(missing), FsError);
}

// scripts/test-windows makes a folder Wine's removable drive and names it here.
TEST(WinDrives, ARemovableDriveIsOfferedAsOne) {
    // Empty when the removable drive was not set up, and the test is skipped.
    const QString removable = qEnvironmentVariable("MA_WINE_REMOVABLE_DRIVE");
    if (removable.isEmpty()) {
        GTEST_SKIP() << "no removable drive was set up (MA_WINE_REMOVABLE_DRIVE)";
    }
    WinDrives drives;
    EXPECT_EQ(drives.typeOf(removable), DriveType::Removable);
    EXPECT_TRUE(drives.ready(removable));
    EXPECT_GT(drives.bytesAvailable(removable), 0);
    WinFileSystem fs;
    fs.writeBytes(removable + "\\arhiv.rar", "arhiv");
    EXPECT_EQ(fs.listFiles(removable + "\\"), QStringList{"arhiv.rar"});
    fs.removeFile(removable + "\\arhiv.rar");
    EXPECT_TRUE(fs.listFiles(removable).isEmpty());

    // The stick is pulled while the process runs (its folder goes): the drive is no longer ready, however the
    // system keeps the volume it knew (Wine answers for it from what it learnt before), and ready once it is
    // back.
    const QString folder = qEnvironmentVariable("MA_WINE_REMOVABLE_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    // The folder behind the removable drive as a path on drive Z: with backslashes; moving it
    // aside acts as pulling the stick.
    const std::wstring there = (QStringLiteral("Z:") + QString(folder).replace('/', '\\')).toStdWString();
    const std::wstring away = there + L".izvlecen";
    {
        ASSERT_TRUE(::MoveFileW(there.c_str(), away.c_str()));
        // Its destructor moves the folder back however the block is left, so the later check and
        // other tests find the drive again; both references outlive it.
        struct PutBack {
            const std::wstring& from;
            const std::wstring& to;
            ~PutBack() { EXPECT_TRUE(::MoveFileW(from.c_str(), to.c_str())); }
        } putBack{away, there};
        EXPECT_FALSE(drives.ready(removable));
        // The list may still name the drive, but if it does, the drive must not be ready.
        for (const DriveInfo& d : drives.list()) {
            EXPECT_FALSE(d.name == removable && drives.ready(d.name));
        }
    }
    EXPECT_TRUE(drives.ready(removable));
}

// ---------------------------------------------------------------- processes

TEST(WinProcessRunner, ArgumentsSurviveTheCommandLineAsTheyAre) {
    // Trailing backslashes, quotes inside and around, a backslash before a quote, a tab, Slovene
    // letters, wildcards and shell signs all test the runner's quoting.
    const QStringList arguments = {
        "C:\\Program Files\\Medikant",
        "C:\\mapa s presledki\\",
        "C:\\konec\\\\",
        "narekovaj\"v sredini",
        "\"v narekovajih\"",
        "poševnica\\\"in narekovaj",
        "tab\tin presledek ",
        "Čiščenje šđčćž ŠĐČĆŽ",
        "*.bak",
        "a;b&c|d",
    };
    QtProcessRunner runner;
    Command command;
    command.program = childProgram();
    command.arguments = QStringList{"args"} + arguments;
    QStringList seen;
    // The child prints each argument as "[hex]"; mid(1, size - 2) drops the brackets before the
    // hex is decoded as UTF-8, so "[41]" gives "A".
    command.onOutputLine = [&](const QByteArray& line) {
        seen.append(QString::fromUtf8(QByteArray::fromHex(line.mid(1, line.size() - 2))));
    };
    ASSERT_EQ(runner.run(command), 0);
    EXPECT_EQ(seen, arguments);
}

TEST(WinProcessRunner, ExitStatusAndAProgramThatCannotStart) {
    QtProcessRunner runner;
    Command command;
    command.program = childProgram();
    command.arguments = QStringList{"unknown"};
    // 64 is what WinChild returns for a mode it does not know.
    EXPECT_EQ(runner.run(command), 64);
    command.program = QCoreApplication::applicationDirPath() + "/NiTakegaPrograma.exe";
    // A program that does not exist gives kNotRun, not an exit code.
    EXPECT_EQ(runner.run(command), ProcessRunner::kNotRun);
}

// A child of the utility ends with it, however the utility ends: it is in a job object that kills it.
TEST(WinProcessRunner, AChildEndsWhenTheUtilityIsKilled) {
    QTemporaryDir dir;
    const QString pidFile = native(dir.path() + "/otrok.pid");
    QProcess utility;
    // The "run" mode starts a sleeping WinChild through the process runner; that grandchild writes
    // its id into the file.
    utility.start(childProgram(), {"run", pidFile});
    ASSERT_TRUE(utility.waitForStarted());
    QByteArray pid;
    // Waits up to 60 seconds for the id to appear in the file.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            pid = readFile(pidFile);
            return !pid.isEmpty();
        },
        60000));
    // Rights enough to wait on the process and ask about it, nothing more.
    const HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid.toULong());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(::WaitForSingleObject(child, 0), DWORD(WAIT_TIMEOUT));  // it runs
    utility.kill();  // TerminateProcess: nothing of the utility runs on its way out
    ASSERT_TRUE(utility.waitForFinished());
    // The child must end within 60 seconds of the utility being killed.
    EXPECT_EQ(::WaitForSingleObject(child, 60000), DWORD(WAIT_OBJECT_0));
    ::CloseHandle(child);
}

// ---------------------------------------------------------------- one instance per program folder

TEST(WinInstanceLock, OneHolderAtATime) {
    QTemporaryDir dir;
    const QString path = native(dir.path() + "/arhiv.lock");
    {
        InstanceLock first;
        // While the first holder lives, a second InstanceLock on the same path is refused.
        ASSERT_TRUE(first.acquire(path));
        InstanceLock second;
        EXPECT_FALSE(second.acquire(path));
    }
    InstanceLock again;
    // Both locks ended with their scope, so the path can be claimed again.
    EXPECT_TRUE(again.acquire(path));
}

// The separator, the program suffix, the system drive in lower case and the utility's command name
// as Windows has them.
TEST(WinNames, TheSystemsOwn) {
    EXPECT_EQ(pathSeparator(), QLatin1Char('\\'));
    EXPECT_EQ(programFileName("rar"), "rar.exe");
    EXPECT_EQ(systemDriveName(), "c:");
    EXPECT_EQ(utilityCommand(), "MedikantArhiv");
    EXPECT_EQ(programFileName(utilityCommand()), "MedikantArhiv.exe");
}

}  // namespace
}  // namespace ma::test
