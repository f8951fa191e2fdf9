#include "archive/SqlBackup.h"

#include <algorithm>
#include <cerrno>

#include "archive/Commands.h"
#include "archive/DatabaseCheck.h"
#include "archive/ExecCmd.h"

namespace ma {

namespace {

// Between the markers, the written form holds: quote, folder, separator, quote, CR LF.
constexpr qsizetype kFrameLength = 1 + 1 + 1 + 2;

struct Markers {
    qsizetype assignment;
    qsizetype end;
};

[[noreturn]] void invalidScript() {
    // What the script's string functions say of a length that comes out negative.
    throw FsError{5, QStringLiteral("Invalid procedure call or argument")};
}

Markers findMarkers(const QByteArray& script) {
    const qsizetype assignment = script.indexOf(kAssignmentMarker);
    const qsizetype end = script.indexOf(kEndMarker);
    if (assignment < 0 || end < 0 || end - assignment - kAssignmentMarker.size() - kFrameLength < 0) {
        invalidScript();
    }
    return {assignment, end};
}

// Only blanks are trimmed, as the script's own string functions do.
QByteArray trimBlanks(const QByteArray& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == ' ') {
        ++from;
    }
    while (to > from && text.at(to - 1) == ' ') {
        --to;
    }
    return text.mid(from, to - from);
}

bool isBackup(const QString& name) {
    return name.endsWith(QStringLiteral(".bak"), Qt::CaseInsensitive);
}

QByteArray encoded(const QString& text) {
    return text.toLocal8Bit();
}

}  // namespace

QString sqlStringBody(const QString& folder) {
    QString body = folder;
    return body.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QByteArray scriptBackupFolder(const QByteArray& script) {
    const Markers m = findMarkers(script);
    const qsizetype from = m.assignment + kAssignmentMarker.size() + 1;
    return trimBlanks(script.mid(from, m.end - m.assignment - kAssignmentMarker.size() - kFrameLength));
}

QByteArray scriptPointedAt(const QByteArray& script, const QByteArray& folderBody) {
    const Markers m = findMarkers(script);
    return script.left(m.assignment + kAssignmentMarker.size()) + '\'' + folderBody + encoded(separator()) +
           '\'' + "\r\n" + script.mid(m.end);
}

void checkScriptFolder(const QString& folder) {
    const QByteArray bytes = encoded(folder);
    const bool control = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (control || bytes.contains(kAssignmentMarker) || bytes.contains(kEndMarker)) {
        throw FsError::of(EINVAL);
    }
}

SqlBackup::SqlBackup(Services& services, const Globals& globals) : s_(services), g_(globals) {}

BackupFiles SqlBackup::run(const std::function<Command(Command)>& decorate) {
    pointScript();
    // Backups of an earlier run must not be packed as today's: both folders are cleared first.
    clearOldBackups(g_.databaseFolder);
    clearOldBackups(g_.programFolder);
    if (ExecCmd(s_.processes, sqlcmdCommand(g_, s_.settings)) != 0) {
        return {};  // no backup: nothing is packed, and the run reports that no archive was made
    }
    const BackupFiles found = lookAtBackups();
    if (!found.refusal) {
        ExecCmd(s_.processes, decorate ? decorate(sqlPackCommand(g_)) : sqlPackCommand(g_));
    }
    return found;
}

// An empty backup is no backup; one without the TAPE block at its start is packed (not every server option
// is documented), with a warning.
BackupFiles SqlBackup::lookAtBackups() const {
    BackupFiles found;
    QStringList names = s_.fs.listFiles(g_.programFolder);
    names.sort(Qt::CaseInsensitive);
    for (const QString& name : names) {
        if (!isBackup(name)) {
            continue;
        }
        const QString path = joinPath(g_.programFolder, name);
        const std::int64_t length = s_.fs.length(path);
        found.bytes += length;
        if (length == 0) {
            if (!found.refusal) {
                found.refusal = emptyBackupRefusalText(name);
            }
        } else if (!found.doubt && !beginsWithTapeBlock(s_.fs.readStart(path, 4))) {
            found.doubt = noTapeBlockReason(name);
        }
    }
    return found;
}

void SqlBackup::pointScript() {
    const QString script = joinPath(g_.databaseFolder, QStringLiteral("backup_script.sql"));
    if (!s_.fs.fileExists(script)) {
        return;
    }
    checkScriptFolder(g_.programFolder);
    const QByteArray text = s_.fs.readBytes(script);
    const QByteArray folderBody = encoded(sqlStringBody(g_.programFolder));
    if (scriptBackupFolder(text) == folderBody) {
        return;
    }
    const QByteArray rewritten = scriptPointedAt(text, folderBody);
    const QString previous = joinPath(g_.databaseFolder, QStringLiteral("backup_script_p.sql"));
    if (s_.fs.fileExists(previous)) {
        s_.fs.removeFile(previous);
    }
    s_.fs.copyFile(script, previous);
    // Replaced whole or not at all: the practice is never left without its backup script.
    s_.fs.writeBytes(script, rewritten);
}

void SqlBackup::clearOldBackups(const QString& folder) {
    const QStringList names = s_.fs.listFiles(folder);
    for (const QString& name : names) {
        if (isBackup(name)) {
            s_.fs.removeFile(joinPath(folder, name));
        }
    }
}

}  // namespace ma
