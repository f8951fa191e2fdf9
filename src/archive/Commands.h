// Every command line the utility runs, in one place. Each is a program with its own argument list: no shell,
// every path one argument, so blanks, quotes and ';' in a folder name cannot change what runs.
#pragma once

#include <QString>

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

// Encryption. The key reaches the archiver only in this environment variable, never on its command line or
// in a file; the archiver reads it and removes it from its environment at once.
inline const QString kArchiveKeyVariable = QStringLiteral("MEDIKANT_KLJUC");
inline const QString kArchiveKeySetting = QStringLiteral("Kljuc");
inline const QString kEncryptionSetting = QStringLiteral("Sifriranje");
// The archiver's exit status for an encrypted archive read without its key, or with another one.
constexpr int kArchiverWrongKey = 3;

// The key the archives are packed with: the stored key while encryption is switched on, else empty.
QString packingKey(const Settings& settings);
// The command with the key in the child's environment (nothing added for an empty key).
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
