#include "archive/Commands.h"

namespace ma {

namespace {

Command packCommand(const Globals& globals, const QString& archiveName, const QStringList& files) {
    Command command;
    command.program = archiverPath(globals);
    command.arguments = QStringList{QStringLiteral("a"), archiveName} + files;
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

QString packingKey(const Settings& settings) {
    if (settings.get(QStringLiteral("Arhiv"), kEncryptionSetting) != QLatin1String("1")) {
        return {};
    }
    return settings.get(QStringLiteral("Arhiv"), kArchiveKeySetting);
}

Command withKey(Command command, const QString& key) {
    if (!key.isEmpty()) {
        command.environment.insert(kArchiveKeyVariable, key);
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
    command.environment.insert(kSqlPasswordVariable,
                               settings.get(QStringLiteral("Arhiv"), kSqlPasswordKey, kSqlPasswordDefault));
    return command;
}

Command extractCommand(const Globals& globals, const QString& stagingFolder) {
    Command command;
    command.program = archiverPath(globals);
    command.arguments = QStringList{QStringLiteral("e"), QStringLiteral("-y"),
                                    joinPath(stagingFolder, QStringLiteral("arhiv.rar")),
                                    QStringLiteral("medikant.mdb"), QStringLiteral("medikant.ldb")};
    command.workingDirectory = stagingFolder;
    return command;
}

}  // namespace ma
