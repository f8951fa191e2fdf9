// Every command line the utility runs, in one place. Each is a program with its own argument list: no shell,
// every path one argument, so blanks, quotes and ';' in a folder name cannot change what runs.
#pragma once

#include <QString>
#include <optional>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The archiver's file name beside the program (rar.exe on Windows).
QString archiverName();
// The archiver used for packing: the one in the program folder.
QString archiverPath(const Globals& globals);

// Settings of the SQL Server login; the defaults are the login the practices have always used.
inline const QString kSqlUserKey = QStringLiteral("SqlUporabnik");
inline const QString kSqlPasswordKey = QStringLiteral("SqlGeslo");
inline const QString kSqlUserDefault = QStringLiteral("medikant");
inline const QString kSqlPasswordDefault = QStringLiteral("tarvela");
// The environment variable through which sqlcmd takes its password.
inline const QString kSqlPasswordVariable = QStringLiteral("SQLCMDPASSWORD");

// Encryption. The key reaches the archiver only on its standard input, asked for by the switch -p: never
// in its environment, on its command line or in a file.
inline const QString kArchiveKeySetting = QStringLiteral("Kljuc");
inline const QString kEncryptionSetting = QStringLiteral("Sifriranje");
inline const QString kKeyOnInputSwitch = QStringLiteral("-p");

// The archiver's exit statuses that the utility tells apart, with the meanings the command-line archiver
// documents (the stand-in speaks the same): damaged data, and an encrypted archive read without its key or
// with another one.
constexpr int kArchiverDamaged = 3;
constexpr int kArchiverWrongKey = 11;

// The stored key in its canonical form, read as a typed key is read; nothing when none is stored or the
// stored text is not a valid key.
std::optional<QString> storedArchiveKey(const Settings& settings);

// What the archives are packed with.
struct PackingKey {
    bool encrypted = false;  // encryption is switched on
    QString key;  // the canonical key; empty while encryption is off, or when no valid key is stored
    // Encryption is on and there is no key to do it with: the run must refuse.
    bool missing() const { return encrypted && key.isEmpty(); }
};
PackingKey packingKey(const Settings& settings);

// The command with the key on the child's standard input (nothing added for an empty key).
Command withKey(Command command, const QString& key);

// Access database: "a arhiv [<db>/medikant.ldb] <db>/medikant.mdb", run in the program folder, which
// receives arhiv.rar.
Command accessPackCommand(const Globals& globals, bool withLockFile);
// SQL Server: "a arhiv <program folder>/*.bak", run in the program folder.
Command sqlPackCommand(const Globals& globals);
// RIP archive: "a arhivRIP <db>/arhivRIP/*.*", run in the program folder, which receives arhivRIP.rar.
Command ripPackCommand(const Globals& globals);
// Tests an archive: "t -y <archive>", run in the program folder. Exit status 0 only when every member was
// read whole and matched its checksum.
Command testCommand(const Globals& globals, const QString& archive);
// SQL Server backup: "sqlcmd -U <login> -S <server> -i <db>/backup_script.sql", the password only in the
// child's environment. Login and password come from the settings "Arhiv"/"SqlUporabnik" and
// "Arhiv"/"SqlGeslo".
Command sqlcmdCommand(const Globals& globals, const Settings& settings);
// Restore: the archiver of the program folder, "e -y <staging>/arhiv.rar medikant.mdb medikant.ldb", run in
// the staging folder, which receives those two members and nothing else the archive may hold.
Command extractCommand(const Globals& globals, const QString& stagingFolder);

}  // namespace ma
