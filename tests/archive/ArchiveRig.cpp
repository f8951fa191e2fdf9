#include "ArchiveRig.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOperatingSystemVersion>
#include <QProcess>

namespace ma::test {

QMap<QString, QByteArray> archiveMembers(const QString& archive) {
    // Extraction runs in a fresh temporary folder, so the listing holds only this archive's
    // members; "e" drops member paths and -y answers yes to any prompt.
    QTemporaryDir dir;
    QProcess rar;
    rar.setWorkingDirectory(dir.path());
    rar.start(archiverIn(programDir()), {"e", "-y", archive});
    QMap<QString, QByteArray> members;
    // A timeout of 60 s or a non-zero exit marks the test failed without stopping it and returns
    // an empty map.
    if (!rar.waitForFinished(60000) || rar.exitCode() != 0) {
        ADD_FAILURE() << "rar e " << archive.toStdString() << " ended with " << rar.exitCode() << ": "
                      << rar.readAllStandardError().toStdString();
        return members;
    }
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        members.insert(name, readFile(dir.filePath(name)));
    }
    return members;
}

QMap<QString, QByteArray> snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to folder, e.g. "sub/a.txt", and a logfile.mdk at any depth is
        // skipped.
        if (!path.endsWith("/logfile.mdk")) {
            files.insert(QDir(folder).relativeFilePath(path), readFile(path));
        }
    }
    return files;
}

void setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    // Any failure to open or set the time aborts the whole test binary through qFatal.
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(time, QFileDevice::FileModificationTime)) {
        qFatal("cannot set the time of %s", qPrintable(path));
    }
}

Rig::Rig(Target target, const QString& baza, const QString& diskFolder)
    : g(inst.globals(baza)), port(inst.fs, g) {
    // Both recorders append to this Rig's own sequence member, so boxes and log lines stay
    // interleaved in run order; the pointers go stale if the Rig is copied.
    inst.prompts.sequence = &sequence;
    port.sequence = &sequence;
    // The runs as they were before restore points: one archive a target, the previous one kept aside in the
    // working folder. The tables of restore points set the rule themselves.
    inst.settings.values[QStringLiteral("Arhiv/Hrani")] = QStringLiteral("1");
    if (target == Target::Zip) {
        port.kind = kTargetZip;
        // A removable location is also its own drive, while a disk target is a folder under the
        // root on the fixed drive.
        port.location = inst.addRemovable();
        port.drive = port.location;
    } else {
        port.kind = kTargetDisk;
        port.location = inst.root.path() + '/' + diskFolder;
        QDir().mkpath(port.location);
        port.drive = inst.fixedDrive();
    }
}

void Rig::moveProgramFolder(const QString& name) {
    g.programFolder = inst.root.path() + '/' + name;
    QDir().mkpath(g.programFolder);
    // The copy fails without notice if the archiver already exists there.
    QFile::copy(archiverIn(inst.programFolder), archiverIn(g.programFolder));
}

void Rig::moveDatabaseFolder(const QString& name) {
    g.databaseFolder = inst.root.path() + '/' + name;
    QDir().mkpath(g.databaseFolder);
}

bool sqlcmdStandInRuns() {
    return QOperatingSystemVersion::currentType() != QOperatingSystemVersion::Windows;
}

// The previous PATH and log variable are kept so the destructor can restore them.
SqlcmdOnPath::SqlcmdOnPath() : path_(qgetenv("PATH")), log_(qgetenv("SQLCMD_STANDIN_LOG")) {
    const QString sqlcmd = bin_.filePath("sqlcmd");
    QFile::copy(qEnvironmentVariable("MA_SOURCE_DIR", MA_TEST_SOURCE_DIR) + "/tests/archive/sqlcmd", sqlcmd);
    QFile::setPermissions(sqlcmd, QFile::permissions(sqlcmd) | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(bin_.path()) + ':' + path_);
    qputenv("SQLCMD_STANDIN_LOG", QFile::encodeName(bin_.filePath("calls.json")));
}

SqlcmdOnPath::~SqlcmdOnPath() {
    qputenv("PATH", path_);
    qputenv("SQLCMD_STANDIN_LOG", log_);
}

QList<SqlcmdOnPath::Call> SqlcmdOnPath::calls() const {
    QList<Call> result;
    for (const QByteArray& line : readFile(bin_.filePath("calls.json")).split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Call call;
        for (const QJsonValue& argument : object.value("args").toArray()) {
            call.arguments.append(argument.toString());
        }
        // A missing "password" key is not a string, so passwordSet tells an unset variable from
        // one set to an empty string.
        call.passwordSet = object.value("password").isString();
        call.password = object.value("password").toString();
        result.append(call);
    }
    return result;
}

QString Rig::safetyFile(const QString& archive) const {
    // "arhiv.rar" gives the stem "arhiv".
    const QString stem = archive.chopped(4);
    for (const QString& name : QDir(workFile({})).entryList(QDir::Files)) {
        // Any existing copy for this archive wins, whatever medium it names; the first in
        // entryList order is returned.
        if (name.startsWith(stem + " (") && name.endsWith(").rar")) {
            return workFile(name);
        }
    }
    QString key = port.location;
    // Otherwise the medium key comes from the location, e.g. "/tmp/x Arhivi" becomes
    // "_tmp_x_Arhivi".
    for (QChar& c : key) {
        if (!c.isLetterOrNumber() && c != '-' && c != '.') {
            c = '_';
        }
    }
    return workFile(stem + " (" + key + ").rar");
}

QStringList Rig::boxes() const {
    QStringList result;
    for (const auto& box : inst.prompts.boxes) {
        // Any kind not listed here is reported as "P".
        const char* kind = box.kind == BoxKind::Error         ? "E"
                           : box.kind == BoxKind::Information ? "I"
                           : box.kind == BoxKind::Question    ? "Q"
                           : box.kind == BoxKind::Warning     ? "W"
                                                              : "P";
        result.append(QString(kind) + '|' + box.title + '|' + box.text);
    }
    return result;
}

void Rig::vanishBefore(const QString& op, const QString& suffix, const QString& victim, int nth) {
    // The counter lives in a shared_ptr so every copy of the hook counts in one place.
    auto seen = std::make_shared<int>(0);
    // Assigning the hook replaces any earlier one, so this and copyLost cannot be combined.
    inst.fs.fault = [=](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        // Only matching calls count; returning nullopt lets the call go on after the removal.
        if (call.op == op && call.path.endsWith(suffix) && ++*seen == nth) {
            QFileInfo(victim).isDir() ? QDir(victim).removeRecursively() : QFile::remove(victim);
        }
        return std::nullopt;
    };
}

void Rig::removeArchiver() {
    QFile::remove(archiverIn(g.programFolder));
}

void Rig::tooLittleSpace(const QString& archive, std::int64_t spare) {
    port.onEvents = [this, archive, spare](int round) {
        if (round == 2) {
            // With the default spare of -1, a 1000-byte packed archive leaves 999 bytes free.
            inst.drives.find(port.drive)->bytesAvailable = QFileInfo(programFile(archive)).size() + spare;
        }
    };
}

void Rig::copyLost(const QString& archive) {
    auto copied = std::make_shared<bool>(false);
    const QString target = targetFile(archive);
    inst.fs.fault = [=](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        // The file is deleted at the first existence check after the copy, and the flag resets so
        // each copy is lost once.
        if (call.op == "copyFile" && call.path2 == target) {
            *copied = true;
        } else if (*copied && call.op == "fileExists" && call.path == target) {
            QFile::remove(target);
            *copied = false;
        }
        return std::nullopt;
    };
}

void Rig::previousComesBack(const QString& archive, const QByteArray& content) {
    port.onEvents = [this, archive, content](int round) {
        if (round == 1) {
            writeFile(targetFile(archive), content);
        }
    };
}

// Consecutive texts with the same label fold into one phase with their last percentage: "Izdelava
// arhiva 10%", "Izdelava arhiva 100%", "Konec" give "Izdelava arhiva 100%" and "Konec".
QStringList progressPhases(const QStringList& textArhiv) {
    QStringList phases;
    QString label;
    QString percent;
    const auto close = [&] {
        if (!label.isEmpty()) {
            phases.append(percent.isEmpty() ? label : label + ' ' + percent);
        }
    };
    for (const QString& text : textArhiv) {
        const qsizetype blank = text.lastIndexOf(' ');
        // Requiring blank > 0 keeps a text such as "50%" with no label whole.
        const bool withPercent = text.endsWith('%') && blank > 0;
        const QString now = withPercent ? text.left(blank) : text;
        if (now != label) {
            close();
            label = now;
            percent.clear();
        }
        if (withPercent) {
            percent = text.mid(blank + 1);
        }
    }
    // The last open phase is flushed here; an empty label is never added.
    close();
    return phases;
}

QString Rig::heading(const QString& what) const {
    // The timestamp is fixed text, and the line ends with the target's kind and location.
    return what + "12.12.2026 10:30:15 na " + port.kind + ' ' + port.location;
}

}  // namespace ma::test
