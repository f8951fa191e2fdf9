/*
 * The start-up steps shared by the window and the unattended run. They build Globals from the
 * settings, read the SQL configuration into them, and check where the start came from and whether
 * the tools are present. The refusals return an optional StartRefusal, and an empty optional lets
 * the start go on. The unattended run calls placeRefusal, then readSqlGlobals, then toolRefusal,
 * as its own comment says the window does.
 */
#include "app/Startup.h"

#include "app/MedikantIni.h"
#include "archive/Commands.h"

namespace ma {

Globals startupGlobals(const Settings& settings, const QString& programFolder) {
    Globals g;
    g.programFolder = programFolder;
    // The program folder is also the default when MDB is absent; a value that ends up empty after
    // the trailing separator is removed falls back to it too.
    g.databaseFolder =
        withoutTrailingSeparator(settings.get(QStringLiteral("Baze"), QStringLiteral("MDB"), programFolder));
    if (g.databaseFolder.isEmpty()) {
        g.databaseFolder = programFolder;
    }
    // Without a TIP setting the kind is Access.
    g.baza = settings.get(QStringLiteral("Baze"), QStringLiteral("TIP"), kBazaAccess);
    return g;
}

void readSqlGlobals(Globals& globals, FileSystem& fs, const Settings& settings, Prompts& prompts) {
    const SqlConfig c = readSqlConfig(fs, settings, prompts, globals.programFolder);
    globals.sqlServer = c.server;
    globals.sqlDatabase = c.database;
    globals.sqlDsn = c.dsn;
}

QString startupErrorText(const FsError& error) {
    return QStringLiteral("Napaka pri zagonu programa: ") + error.text();
}

std::optional<StartRefusal> placeRefusal(const Globals& globals, const FileSystem& fs) {
    if (endsInDesktop(globals.programFolder)) {
        return StartRefusal{
            QStringLiteral("Program ste sprožili iz namizja! Preverite bljižnico do programa!"), {}};
    }
    QString cwd;
    try {
        cwd = fs.currentDirectory();
    } catch (const FsError&) {
        cwd.clear();  // a vanished working directory is no desktop
    }
    // Checked after the program folder, so a start from the desktop itself gets the first text,
    // not this one.
    if (endsInDesktop(cwd)) {
        return StartRefusal{QStringLiteral("Napačna bljižnica do programa! Izdelajte novo bljižnico!"), {}};
    }
    return std::nullopt;
}

std::optional<StartRefusal> toolRefusal(const Globals& globals, const FileSystem& fs) {
    if (!fs.fileExists(archiverPath(globals))) {
        return StartRefusal{
            QStringLiteral("Ne najdem programa rar.exe! Poskrbite da se bo program rar.exe nahajal na istem "
                           "direktoriju kot medikant!"),
            QStringLiteral("Ne najdem programa rar.exe!")};
    }
    // The backup script is looked for in the database folder, not beside the archiver, and only
    // for SQL Server.
    if (globals.baza == kBazaSql &&
        !fs.fileExists(joinPath(globals.databaseFolder, QStringLiteral("backup_script.sql")))) {
        return StartRefusal{
            QStringLiteral("Ne najdem skripta za backup baze! Poskrbite da se bo skript nahajal na istem "
                           "direktoriju kot medikant!"),
            QStringLiteral("Ne najdem skripta backup_script.sql!")};
    }
    return std::nullopt;
}

}  // namespace ma
