/*
 * Builds every Command the utility runs: archiver packing, testing and extracting, and the sqlcmd
 * backup. The three pack commands share packCommand, so each runs the program folder's archiver
 * inside the program folder. An encrypted run then passes its pack command through withKey, with
 * the key that packingKey found in the settings.
 */
#include "archive/Commands.h"

#include "shared/ArchiveKey.h"

namespace ma {

namespace {

Command packCommand(const Globals& globals, const QString& archiveName, const QStringList& files) {
    Command command;
    command.program = archiverPath(globals);
    // For example, accessPackCommand(globals, true) gives {"a", "arhiv", <db>/medikant.ldb,
    // <db>/medikant.mdb}.
    command.arguments = QStringList{QStringLiteral("a"), archiveName} + files;
    // The archive name is relative, so it resolves against this working directory, and that is
    // where the archive is written.
    command.workingDirectory = globals.programFolder;
    return command;
}

}  // namespace

QString archiverName() {
    return programFileName(QStringLiteral("rar"));
}

QString archiverPath(const Globals& globals) {
    return joinPath(globals.programFolder, archiverName());
}

std::optional<QString> storedArchiveKey(const Settings& settings) {
    return normaliseArchiveKey(settings.get(QStringLiteral("Arhiv"), kArchiveKeySetting));
}

PackingKey packingKey(const Settings& settings) {
    PackingKey packing;
    // Only the exact text "1" turns encryption on; an empty, absent or other value leaves it off.
    packing.encrypted = settings.get(QStringLiteral("Arhiv"), kEncryptionSetting) == QLatin1String("1");
    if (packing.encrypted) {
        // Only the canonical key is ever a password: the one on the recovery sheet.
        packing.key = storedArchiveKey(settings).value_or(QString());
    }
    return packing;
}

Command withKey(Command command, const QString& key) {
    // With an empty key the command is returned unchanged and gets no standard input.
    if (!key.isEmpty()) {
        // For example, {"a", "arhiv", files...} becomes {"a", "-p", "arhiv", files...}.
        command.arguments.insert(1, kKeyOnInputSwitch);  // after the command letter
        // The newline ends the key as a typed answer. UTF-8 gives a non-ASCII key the same bytes
        // on every run.
        command.input = key.toUtf8() + '\n';
    }
    return command;
}

Command accessPackCommand(const Globals& globals, bool withLockFile) {
    QStringList files;
    if (withLockFile) {
        files << joinPath(globals.databaseFolder, QStringLiteral("medikant.ldb"));
    }
    files << joinPath(globals.databaseFolder, QStringLiteral("medikant.mdb"));
    return packCommand(globals, QStringLiteral("arhiv"), files);
}

Command sqlPackCommand(const Globals& globals) {
    // No shell runs, so "*.bak" reaches the archiver as one literal argument, and the archiver
    // expands it itself.
    return packCommand(globals, QStringLiteral("arhiv"),
                       {joinPath(globals.programFolder, QStringLiteral("*.bak"))});
}

Command ripPackCommand(const Globals& globals) {
    const QString ripFolder = joinPath(globals.databaseFolder, QStringLiteral("arhivRIP"));
    return packCommand(globals, QStringLiteral("arhivRIP"), {joinPath(ripFolder, QStringLiteral("*.*"))});
}

Command testCommand(const Globals& globals, const QString& archive) {
    Command command;
    command.program = archiverPath(globals);
    // "-y" answers every prompt with yes, so a test never waits for input that ExecCmd will not
    // give it.
    command.arguments = QStringList{QStringLiteral("t"), QStringLiteral("-y"), archive};
    command.workingDirectory = globals.programFolder;
    return command;
}

Command sqlcmdCommand(const Globals& globals, const Settings& settings) {
    Command command;
    command.program = QStringLiteral("sqlcmd");
    command.arguments = QStringList{
        QStringLiteral("-U"), settings.get(QStringLiteral("Arhiv"), kSqlUserKey, kSqlUserDefault),
        QStringLiteral("-S"), globals.sqlServer,
        QStringLiteral("-i"), joinPath(globals.databaseFolder, QStringLiteral("backup_script.sql"))};
    command.workingDirectory = globals.programFolder;
    // The password goes into the environment rather than into the argument list.
    command.environment.insert(kSqlPasswordVariable,
                               settings.get(QStringLiteral("Arhiv"), kSqlPasswordKey, kSqlPasswordDefault));
    return command;
}

Command extractCommand(const Globals& globals, const QString& stagingFolder) {
    Command command;
    command.program = archiverPath(globals);
    // "e" extracts without stored folder paths, into the working directory, which here is the
    // staging folder.
    command.arguments = QStringList{QStringLiteral("e"), QStringLiteral("-y"),
                                    joinPath(stagingFolder, QStringLiteral("arhiv.rar")),
                                    QStringLiteral("medikant.mdb"), QStringLiteral("medikant.ldb")};
    command.workingDirectory = stagingFolder;
    return command;
}

}  // namespace ma
