#include "archive/SqlBackup.h"

#include "archive/Commands.h"
#include "archive/ExecCmd.h"
#include "shared/Log.h"

namespace ma {

namespace {

// Between the markers, the written form holds: quote, folder, separator, quote, CR LF.
constexpr qsizetype kFrameLength = 1 + 1 + 1 + 2;

struct Markers {
    qsizetype assignment;
    qsizetype end;
};

Markers findMarkers(const QString& script) {
    const qsizetype assignment = script.indexOf(kAssignmentMarker);
    const qsizetype end = script.indexOf(kEndMarker);
    if (assignment < 0 || end < 0 || end - assignment - kAssignmentMarker.size() - kFrameLength < 0) {
        // What the script's string functions say of a length that comes out negative.
        throw FsError{5, QStringLiteral("Invalid procedure call or argument")};
    }
    return {assignment, end};
}

// Only blanks are trimmed, as the script's own string functions do.
QString trimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == QLatin1Char(' ')) {
        ++from;
    }
    while (to > from && text.at(to - 1) == QLatin1Char(' ')) {
        --to;
    }
    return text.mid(from, to - from);
}

bool isBackup(const QString& name) {
    return name.endsWith(QStringLiteral(".bak"), Qt::CaseInsensitive);
}

}  // namespace

QString sqlStringBody(const QString& folder) {
    QString body = folder;
    return body.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString scriptBackupFolder(const QString& script) {
    const Markers m = findMarkers(script);
    const qsizetype from = m.assignment + kAssignmentMarker.size() + 1;
    return trimBlanks(script.mid(from, m.end - m.assignment - kAssignmentMarker.size() - kFrameLength));
}

QString scriptPointedAt(const QString& script, const QString& folder) {
    const Markers m = findMarkers(script);
    return script.left(m.assignment + kAssignmentMarker.size()) + QLatin1Char('\'') + sqlStringBody(folder) +
           separator() + QLatin1Char('\'') + kCrLf + script.mid(m.end);
}

SqlBackup::SqlBackup(Services& services, const Globals& globals) : s_(services), g_(globals) {}

void SqlBackup::run() {
    pointScript();
    clearOldBackups();
    ExecCmd(s_.processes, sqlcmdCommand(g_, s_.settings));
    ExecCmd(s_.processes, sqlPackCommand(g_));
}

void SqlBackup::pointScript() {
    const QString script = joinPath(g_.databaseFolder, QStringLiteral("backup_script.sql"));
    if (!s_.fs.fileExists(script)) {
        return;
    }
    const QString text = s_.fs.readText(script);
    if (scriptBackupFolder(text) == sqlStringBody(g_.programFolder)) {
        return;
    }
    const QString rewritten = scriptPointedAt(text, g_.programFolder);
    const QString previous = joinPath(g_.databaseFolder, QStringLiteral("backup_script_p.sql"));
    if (s_.fs.fileExists(previous)) {
        s_.fs.removeFile(previous);
    }
    s_.fs.copyFile(script, previous);
    s_.fs.removeFile(script);
    try {
        s_.fs.writeText(script, rewritten);
    } catch (const FsError&) {
        // Never leave the practice without its backup script: the copy made a moment ago goes back.
        try {
            s_.fs.copyFile(previous, script);
        } catch (const FsError&) {
        }
        throw;
    }
}

void SqlBackup::clearOldBackups() {
    const QStringList names = s_.fs.listFiles(g_.databaseFolder);
    for (const QString& name : names) {
        if (isBackup(name)) {
            s_.fs.removeFile(joinPath(g_.databaseFolder, name));
        }
    }
}

}  // namespace ma
