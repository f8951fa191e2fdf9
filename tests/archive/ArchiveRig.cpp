#include "ArchiveRig.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace ma::test {

QMap<QString, QByteArray> archiveMembers(const QString& archive) {
    QTemporaryDir dir;
    QProcess rar;
    rar.setWorkingDirectory(dir.path());
    rar.start(programDir() + "/rar", {"e", "-y", archive});
    QMap<QString, QByteArray> members;
    if (!rar.waitForFinished(60000) || rar.exitCode() != 0) {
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
        if (!path.endsWith("/logfile.mdk")) {
            files.insert(QDir(folder).relativeFilePath(path), readFile(path));
        }
    }
    return files;
}

void setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.setFileTime(time, QFileDevice::FileModificationTime)) {
        qFatal("cannot set the time of %s", qPrintable(path));
    }
}

Rig::Rig(Target target, const QString& baza, const QString& diskFolder)
    : g(inst.globals(baza)), port(inst.fs, g) {
    if (target == Target::Zip) {
        port.kind = kTargetZip;
        port.location = inst.addRemovable();
        port.drive = port.location;
    } else {
        port.kind = kTargetDisk;
        port.location = inst.root.path() + '/' + diskFolder;
        QDir().mkpath(port.location);
        port.drive = inst.fixedDrive();
    }
}

QStringList Rig::boxTexts() const {
    QStringList texts;
    for (const auto& box : inst.prompts.boxes) {
        texts.append(box.text);
    }
    return texts;
}

QString Rig::heading(const QString& what) const {
    return what + "12.12.2026 10:30:15 na " + port.kind + ' ' + port.location;
}

}  // namespace ma::test
