/*
 * Sets up one restore scenario. Its members are an installation, the globals taken from it, and a
 * recording port over the installation's file system. The constructor writes the live database,
 * puts the target on a removable drive, packs arhiv.rar there with the real archiver and scripts
 * one valid code as the answer. run() then drives Command2_Click over the installation's services,
 * and the remaining helpers read folders, the target and the shown boxes back for assertions.
 */
#include "RestoreWorld.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "restore/Obnovi.h"
#include "restore/RestoreCodes.h"

namespace ma::test {

// The initialiser list relies on the header's declaration order (inst, then g, then port): g is
// read from inst, and port needs both inst.fs and g.
RestoreWorld::RestoreWorld() : g(inst.globals()), port(inst.fs, g) {
    // A known starting value, so a test can tell whether the run rewrote the window's text.
    port.text2Value = QStringLiteral("\r\nprej");
    inst.writeDatabase(original);
    zipTarget();
    makeArchive();
    port.gesloScript = {code()};
}

QByteArray RestoreWorld::databaseBytes(const char* tag, int size) {
    QByteArray bytes;
    bytes.reserve(size);
    for (int i = 0; bytes.size() < size; ++i) {
        // Each round appends the tag, a counter byte, a NUL and the counter's complement, so
        // "ORIGINAL" gives 11 bytes a round and 70000 bytes take 6364 rounds before truncation.
        bytes.append(tag).append(char(i % 256)).append('\0').append(char(255 - i % 256));
    }
    bytes.truncate(size);
    return accessDatabase(bytes);
}

QString RestoreWorld::code(int k) {
    // Entries sit 7 characters apart (six digits and a comma), so k = 500 reads the six characters
    // from offset 3500.
    return builtInRestoreCodes().mid(7 * k, 6);
}

QString RestoreWorld::wrongCode(int n) {
    const QString codes = builtInRestoreCodes();
    for (int i = 0;; ++i) {
        const QString candidate = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        // n counts down only on refused candidates, so n = 0 returns the first zero-padded number
        // from 000000 up that the built-in list refuses.
        if (!acceptsRestoreCode(codes, candidate) && n-- == 0) {
            return candidate;
        }
    }
}

void RestoreWorld::zipTarget() {
    // A second call reuses the USB drive already registered instead of adding another removable
    // drive.
    target = inst.drives.find(inst.root.path() + "/media/USB") ? inst.root.path() + "/media/USB"
                                                               : inst.addRemovable(QStringLiteral("USB"));
    port.kind = kTargetZip;
    port.location = target;
    port.drive = target;
}

void RestoreWorld::diskTarget(const QString& folder) {
    QDir().mkpath(folder);
    target = folder;
    port.kind = kTargetDisk;
    port.location = folder;
    port.drive = inst.fixedDrive();
}

void RestoreWorld::makeArchive(const Contents& members) {
    const QString source = inst.root.path() + "/pack";
    // The pack folder is rebuilt each time, so members of an earlier call never end up in this
    // archive.
    QDir(source).removeRecursively();
    QStringList arguments{QStringLiteral("a"), QStringLiteral("arhiv")};
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        writeFile(source + '/' + it.key(), it.value());
        arguments.append(source + '/' + it.key());
    }
    // The old archive is deleted first, so that "a" builds a new archive and does not add to the
    // existing one.
    QFile::remove(archivePath());
    QtProcessRunner runner;
    runner.run(Command{archiverIn(programDir()), arguments, target, {}, {}, {}, {}});
    QFile archive(archivePath());
    if (!archive.open(QIODevice::ReadWrite) ||
        !archive.setFileTime(archiveTime, QFileDevice::FileModificationTime)) {
        qFatal("cannot make the archive %s", qPrintable(archivePath()));
    }
}

void RestoreWorld::run() {
    Services services = inst.services();
    Command2_Click(services, g, port);
}

Contents RestoreWorld::contents(const QString& folder) {
    Contents result;
    const QDir dir(folder);
    // Hidden and system files are listed too, so that leftovers of those kinds still show in
    // comparisons.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        result.insert(name, readFile(dir.filePath(name)));
    }
    return result;
}

Contents RestoreWorld::workContents() const {
    Contents result = contents(workFolder());
    result.remove(QStringLiteral("logfile.mdk"));
    return result;
}

QStringList RestoreWorld::workFolders() const {
    return QDir(workFolder()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

QMap<QString, QString> RestoreWorld::targetState() const {
    QMap<QString, QString> result;
    const QDir dir(target);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (info.fileName() == QLatin1String("logfile.mdk")) {
            continue;  // the working folder as a target: its log grows
        }
        const QByteArray digest =
            QCryptographicHash::hash(readFile(info.filePath()), QCryptographicHash::Sha256).toHex();
        // A SHA-256 digest plus a millisecond modification time, so both a rewrite and a mere
        // touch of an archive change the state.
        result.insert(info.fileName(),
                      QString::fromLatin1(digest) + ' ' + info.lastModified().toString(Qt::ISODateWithMs));
    }
    return result;
}

QStringList RestoreWorld::boxes() const {
    // Indexed by int(box.kind), so this order must match the BoxKind values.
    static const char* const kKinds[] = {"Error", "Information", "Question", "Plain", "Warning"};
    QStringList result;
    for (const ScriptedPrompts::Box& box : inst.prompts.boxes) {
        result.append(QString::fromLatin1(kKinds[int(box.kind)]) + " | " + box.title + " | " + box.text);
    }
    return result;
}

}  // namespace ma::test
