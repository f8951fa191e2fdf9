#include "cleanup/Pocisti.h"

#include <cerrno>

#include "archive/Generations.h"

namespace ma {

namespace {

const QString kTitle = QStringLiteral("Brisanje");
const QString kTitleMedij = QStringLiteral("Brisanje medija");
const QString kTitleMapa = QStringLiteral("Brisanje vsebine mape");

// A line of the log. The log only records; a log that cannot be written never stops or changes the
// clearing, whose outcome the user sees in the box and in Text2 all the same.
void log(MainWindowPort& port, const QString& text) {
    try {
        port.writeLog(text);
    } catch (const FsError&) {
    }
}

const QString kHoldsProgram =
    QStringLiteral("Na mediju je program ali baza podatkov Medikanta, zato ga ne smem pobrisati!");

// Whether the program, its working folder or the database lies on the medium, however their names are
// written (compared as folders: links resolved, device and inode).
bool holdsProgramOrDatabase(const FileSystem& fs, const Globals& globals, const QString& location) {
    for (const QString& folder : {globals.programFolder, globals.workFolder(), globals.databaseFolder}) {
        if (fs.folderWithin(folder, location)) {
            return true;
        }
    }
    return false;
}

// The only location that is ever emptied: the root of a drive that the drive list offers as removable right
// now, and on which neither the program, its working folder nor the database lies.
bool mayEmpty(const Drives& drives, const FileSystem& fs, const Globals& globals, const QString& location) {
    return !location.isEmpty() && drives.typeOf(location) == DriveType::Removable &&
           !holdsProgramOrDatabase(fs, globals, location);
}

[[noreturn]] void busy() {
    throw FsError::of(EBUSY);
}

// Empties one folder below the root: its subfolders first, last to first, each emptied and removed, then
// its own files. The folder's entries are listed once. A folder on another file system (a mount inside the
// medium) is never entered: it is left as it is, and the clearing ends as failed once the rest is done.
void emptyInside(FileSystem& fs, const QString& folder, std::uint64_t device, bool& foreign) {
    const QStringList folders = fs.listFolders(folder);
    for (auto it = folders.crbegin(); it != folders.crend(); ++it) {
        const QString sub = joinPath(folder, *it);
        const std::optional<FileIdentity> id = fs.identity(sub);
        if (!id || id->device != device) {
            foreign = true;
            continue;
        }
        // A write-protected folder would keep its entries.
        fs.setNormalAttributes(sub);
        emptyInside(fs, sub, device, foreign);
        fs.removeFolder(sub);
    }
    // Read-only, hidden and system files, and links (never what they point at): removeFile deletes them all.
    const QStringList files = fs.listFiles(folder);
    for (const QString& name : files) {
        fs.removeFile(joinPath(folder, name));
    }
}

void notReady(Services& services, MainWindowPort& port, bool zip, const QString& drive) {
    const QString pogon = QStringLiteral("Pogon ") + drive;
    log(port, pogon + QStringLiteral(" ni pripravljen!"));
    if (zip) {
        services.prompts.show(
            BoxKind::Error, kTitleMedij,
            pogon + QStringLiteral(
                        " ni pripravljen! Preverite oznako zunanjega pogona in vstavite zunanji medij"));
    } else {
        services.prompts.show(BoxKind::Error, kTitleMapa,
                              pogon + QStringLiteral(" ni pripravljen! Preverite oznako pogona!"));
    }
    port.setBusy(false);
    if (zip) {
        port.setText2(QStringLiteral("\r\n") + pogon +
                      QStringLiteral(" ni pripravljen! Preverite oznako zunanjega pogona, zunanji medij in "
                                     "pritisnite gumb POČISTI MEDIJ"));
        port.setFocusTo(QStringLiteral("ComboZIP"));
    } else {
        port.setText2(
            QStringLiteral("\r\n") + pogon +
            QStringLiteral(" ni pripravljen! Preverite oznako pogona in pritisnite gumb POČISTI MAPO"));
        port.setFocusTo(QStringLiteral("Text1"));
    }
    port.setUraEnabled(true);
}

void failed(Services& services, MainWindowPort& port, bool zip, const QString& location) {
    const QString text =
        zip ? QStringLiteral("Napaka pri brisanju zunanjega medija! Medij pobrišite z Raziskovalcem!")
            : QStringLiteral("Napaka pri brisanju vsebine mape ") + location +
                  QStringLiteral("! Vsebino mape pobrišite z Raziskovalcem!");
    services.prompts.show(BoxKind::Error, zip ? kTitleMedij : kTitleMapa, text);
    port.setText2(QStringLiteral("\r\n") + text);
    log(port, QStringLiteral("Napaka pri brisanju!"));
    port.setBusy(false);
    port.setUraEnabled(true);
}

// The medium holds the program or the database: nothing was deleted, and wiping it by hand would be as wrong.
void refused(Services& services, MainWindowPort& port) {
    log(port, kHoldsProgram);
    services.prompts.show(BoxKind::Error, kTitle, kHoldsProgram);
    port.setText2(QStringLiteral("\r\n") + kHoldsProgram);
    port.setBusy(false);
    port.setUraEnabled(true);
}

// A hard-disk folder loses only the database archive with its restore points, and its old leftover.
void clearFolder(FileSystem& fs, const QString& location) {
    fs.setNormalAttributes(location);
    QStringList names{QStringLiteral("arhiv.arj"), QStringLiteral("arhiv.rar")};
    for (const QString& name : fs.listFiles(location)) {
        if (generationTime(QStringLiteral("arhiv"), name)) {
            names.append(name);
        }
    }
    for (const QString& name : names) {
        const QString file = joinPath(location, name);
        if (fs.fileExists(file)) {
            fs.setNormalAttributes(file);
            fs.removeFile(file);
        }
    }
}

}  // namespace

void EmptyFolder(FileSystem& fs, const QString& root) {
    // The root itself and its attributes are left alone.
    const std::optional<FileIdentity> id = fs.identity(root);
    if (!id) {
        throw FsError::of(ENOENT);
    }
    bool foreign = false;
    emptyInside(fs, root, id->device, foreign);
    if (foreign) {
        busy();  // what removing a mount point would say
    }
}

void Command4_Click(Services& services, const Globals& globals, MainWindowPort& port) {
    if (!port.uraEnabled()) {
        return;
    }
    port.setUraEnabled(false);
    port.setBusy(true);

    const QString kind = port.targetKind();
    const QString location = port.targetLocation();
    const QString drive = port.targetDrive();
    const bool zip = kind == kTargetZip;

    port.setText2(QStringLiteral("\r\n") + (zip ? QStringLiteral("Brisanje zunanjega medija")
                                                : QStringLiteral("Brisanje vsebine mape ") + location));
    const QDateTime now = services.clock.now();
    log(port, QStringLiteral("Brisanje ") + kind + QStringLiteral("-a ") + location + QStringLiteral("  ") +
                  services.locale.shortDate(now.date()) + QStringLiteral(" ") +
                  services.locale.longTime(now.time()));

    // A drive that is gone altogether counts as not ready.
    if (drive.isEmpty() || !services.drives.exists(drive) || !services.drives.ready(drive)) {
        notReady(services, port, zip, drive);
        return;
    }

    const QString question =
        zip ? QStringLiteral("Ali želite res izbrisati vsebino zunanjega medija?")
            : QStringLiteral("Ali želite res izbrisati vsebino mape '") + location + QStringLiteral("' ?");
    if (services.prompts.show(BoxKind::Question, kTitle, question) != Answer::Yes) {
        log(port, QStringLiteral("Uporabnik preklical brisanje"));
        port.setBusy(false);
        port.setText2(port.navodila());
        port.setUraEnabled(true);
        return;
    }

    try {
        if (zip) {
            if (!location.isEmpty() && holdsProgramOrDatabase(services.fs, globals, location)) {
                refused(services, port);
                return;
            }
            if (!mayEmpty(services.drives, services.fs, globals, location)) {
                failed(services, port, zip, location);
                return;
            }
            EmptyFolder(services.fs, location);
        } else {
            clearFolder(services.fs, location);
        }
    } catch (const FsError&) {
        failed(services, port, zip, location);
        return;
    }

    log(port, QStringLiteral("Brisanje zaključeno!"));
    port.setText2(QStringLiteral("\r\nBrisanje zaključeno!"));
    port.setBusy(false);
    port.uraTimer();
    port.setUraEnabled(true);
    port.setFocusTo(QStringLiteral("Command1"));
}

}  // namespace ma
