/*
 * Tests the two clearing routines: EmptyFolder, which empties a folder tree on a medium, and
 * Command4_Click, which asks first and then either empties a removable medium or deletes only
 * arhiv.rar and arhiv.arj from a hard-disk folder. Medium builds a tree with hidden, read-only and
 * write-protected entries and three kinds of links, and entriesBelow lists what is left
 * afterwards. The Pocisti fixture drives Command4_Click through a RecordingPort and an
 * Installation. The installation's file system records every call and can be made to fail on a
 * chosen one. Tests therefore check the question and error boxes, the log, Text2, focus and the
 * ura history as well as the disk.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "Doubles.h"
#include "cleanup/Pocisti.h"

namespace ma::test {
namespace {

// Each Text2 message the tests expect starts with this line break.
const QString kCrLfText = QStringLiteral("\r\n");
const QString kLogHeadDate = QStringLiteral("  12.12.2026 10:30:15");  // the FixedClock in Slovene forms

// Every entry below a folder (links not followed), as paths relative to it.
QStringList entriesBelow(const QString& folder) {
    // Hidden and System are included so that dot-entries such as .skrita count. The list is sorted
    // so that comparisons do not depend on enumeration order.
    QStringList result;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        result.append(QDir(folder).relativeFilePath(it.next()));
    }
    result.sort();
    return result;
}

// An ASSERT inside a void helper only returns from this helper, so a failed link still lets the
// calling test go on.
void link(const QString& target, const QString& linkPath) {
    ASSERT_TRUE(makeLink(target, linkPath)) << qPrintable(linkPath);
}

// A medium with nested folders, read-only, hidden and "system" files, a write-protected folder and links:
// one to a file, one to a folder outside the medium, one dangling.
struct Medium {
    explicit Medium(Installation& inst) {
        // The medium is a removable drive from the installation. outside lies under the
        // installation root, off the medium, and only a link reaches it.
        root = inst.addRemovable();
        outside = inst.root.path() + "/zunaj";
        writeFile(outside + "/ostane.txt", "keep");
        writeFile(root + "/arhiv.rar", "rar");
        writeFile(root + "/.skrita", "hidden");
        writeFile(root + "/beri.txt", "ro");
        // Read-only files at two depths make the emptying deal with file attributes, not only with
        // plain deletes.
        QFile::setPermissions(root + "/beri.txt", QFile::ReadOwner);
        writeFile(root + "/a/b/c/globoko.txt", "deep");
        writeFile(root + "/a/b/.skrita/x.sys", "sys");
        writeFile(root + "/a/b/zasciteno/ro.txt", "ro");
        QFile::setPermissions(root + "/a/b/zasciteno/ro.txt", QFile::ReadOwner);
        // The folder is left with only read and search permission for its owner, while it still
        // holds a read-only file.
        QFile::setPermissions(root + "/a/b/zasciteno", QFile::ReadOwner | QFile::ExeOwner);
        writeFile(root + "/a/1.txt", "1");
        writeFile(root + "/a/2.txt", "2");
        QDir().mkpath(root + "/prazna");
        QDir().mkpath(root + "/d/e/f");
        writeFile(root + "/d/e/f/g.txt", "g");
        // The three links point to a folder outside the medium, to a file on the medium, and to a
        // path that does not exist.
        link(outside, root + "/a/povezava");
        link(root + "/a/1.txt", root + "/d/datoteka");
        link(root + "/ni/je", root + "/d/e/visi");
    }
    QString root;
    QString outside;
};

// ---------------------------------------------------------------- EmptyFolder
TEST(EmptyFolder, EmptiesEveryLevelKeepsRootAndNeverFollowsLinks) {
    Installation inst;
    Medium m(inst);
    // Every real folder of the medium, hidden and protected ones included. The link a/povezava is
    // absent because it must never be listed.
    const QStringList folders = {m.root,
                                 m.root + "/a",
                                 m.root + "/a/b",
                                 m.root + "/a/b/c",
                                 m.root + "/a/b/.skrita",
                                 m.root + "/a/b/zasciteno",
                                 m.root + "/prazna",
                                 m.root + "/d",
                                 m.root + "/d/e",
                                 m.root + "/d/e/f"};

    EmptyFolder(inst.fs, m.root);

    EXPECT_TRUE(QFileInfo(m.root).isDir());
    EXPECT_EQ(entriesBelow(m.root), QStringList());
    // The outside file survives, so the link to its folder was removed as a link and not followed.
    EXPECT_EQ(entriesBelow(m.outside), QStringList({"ostane.txt"}));

    // One enumeration of each kind per folder, and none outside the medium.
    QMap<QString, int> fileLists, folderLists;
    for (const auto& call : inst.fs.calls()) {
        if (call.op == "listFiles") {
            ++fileLists[call.path];
        } else if (call.op == "listFolders") {
            ++folderLists[call.path];
        }
    }
    for (const QString& folder : folders) {
        EXPECT_EQ(fileLists.value(folder), 1) << qPrintable(folder);
        EXPECT_EQ(folderLists.value(folder), 1) << qPrintable(folder);
    }
    // Equal sizes mean no folder outside this list, such as one reached through a link, was ever
    // enumerated.
    EXPECT_EQ(fileLists.size(), folders.size());
    EXPECT_EQ(folderLists.size(), folders.size());
    for (const auto& call : inst.fs.calls()) {
        EXPECT_TRUE(call.path.startsWith(m.root + "/") || call.path == m.root) << qPrintable(call.path);
        // The root may be listed but never changed itself.
        EXPECT_FALSE(call.path == m.root && call.mutates) << qPrintable(call.op);
    }
}

TEST(EmptyFolder, EmptyMediumChangesNothing) {
    Installation inst;
    const QString root = inst.addRemovable();
    // Even a medium with nothing in it gets no mutating call at all.
    EmptyFolder(inst.fs, root);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(inst.fs.mutatingCalls().isEmpty());
}

// ---------------------------------------------------------------- Command4_Click
class Pocisti : public ::testing::Test {
  protected:
    // Members are built in declaration order (inst, globals, port), so globals and port can safely
    // use inst here.
    Pocisti() : globals(inst.globals()), port(inst.fs, globals) {}

    void targetZip(const QString& drive) {
        // For a ZIP target the location and the drive are both the medium root.
        port.kind = kTargetZip;
        port.location = drive;
        port.drive = drive;
    }
    void targetDisk(const QString& folder) {
        // For a disk target the location is the folder, while the drive is the installation's
        // fixed drive.
        port.kind = kTargetDisk;
        port.location = folder;
        port.drive = inst.fixedDrive();
    }
    void click() {
        Services services = inst.services();
        Command4_Click(services, globals, port);
    }
    // Changes to the disk other than the log's own.
    QList<FaultyFileSystem::Call> deletions() const {
        QList<FaultyFileSystem::Call> result;
        for (const auto& call : inst.fs.mutatingCalls()) {
            // Calls under the work folder are left out because the log file is written there on
            // every run; slashes normalises the prefix.
            if (!call.path.startsWith(slashes(globals.workFolder()))) {
                result.append(call);
            }
        }
        return result;
    }
    QStringList boxTexts() const {
        QStringList result;
        for (const auto& box : inst.prompts.boxes) {
            result.append(box.title + " | " + box.text);
        }
        return result;
    }
    // Every way out of a run that started: the hourglass gone, the timer on again.
    void expectIdleAgain() const {
        EXPECT_FALSE(port.busyNow);
        // ura goes false when the run starts and true when it ends, whatever the way out.
        EXPECT_EQ(port.uraHistory, QList<bool>({false, true}));
        // The log file's lines must match what the port logged, so nothing was logged only in one
        // place.
        EXPECT_EQ(inst.logLines(), port.log);
    }

    Installation inst;
    Globals globals;
    RecordingPort port;
};

TEST_F(Pocisti, MediumIsEmptiedAndSuccessShowsNoBox) {
    Medium m(inst);
    targetZip(m.root);

    click();

    EXPECT_EQ(entriesBelow(m.root), QStringList());
    EXPECT_TRUE(QFileInfo(m.root).isDir());
    EXPECT_EQ(entriesBelow(m.outside), QStringList({"ostane.txt"}));
    // Success shows only the opening question; no closing box follows.
    EXPECT_EQ(boxTexts(), QStringList({"Brisanje | Ali želite res izbrisati vsebino zunanjega medija?"}));
    EXPECT_EQ(inst.prompts.boxes.first().kind, BoxKind::Question);
    EXPECT_EQ(port.log, QStringList({"Brisanje ZIP-a " + m.root + kLogHeadDate, "Brisanje zaključeno!"}));
    EXPECT_EQ(port.text2History,
              QStringList({kCrLfText + "Brisanje zunanjega medija", kCrLfText + "Brisanje zaključeno!"}));
    EXPECT_EQ(port.focus, QStringList({"Command1"}));
    // statusPasses is 1 only on this success path; the failure and cancel tests expect 0.
    EXPECT_EQ(port.statusPasses, 1);
    expectIdleAgain();
}

TEST_F(Pocisti, EmptyMediumIsStillAskedAndSucceeds) {
    // A medium with nothing on it still gets the question, and the run ends as a success with
    // nothing deleted.
    const QString root = inst.addRemovable();
    targetZip(root);

    click();

    EXPECT_EQ(inst.prompts.boxes.size(), 1);
    EXPECT_EQ(port.text2Value, kCrLfText + "Brisanje zaključeno!");
    EXPECT_TRUE(deletions().isEmpty());
    EXPECT_TRUE(QFileInfo(root).isDir());
    expectIdleAgain();
}

// A hard-disk folder loses arhiv.rar and arhiv.arj only, whether they are there or not.
TEST_F(Pocisti, FolderLosesOnlyTheDatabaseArchive) {
    // Near-miss names and an arhiv.rar in a subfolder must all survive; only arhiv.rar and
    // arhiv.arj directly in the folder go.
    const QStringList others = {"arhivRIP.rar", "arhivRIP.arj", "arhiv.txt", "podmapa/arhiv.rar",
                                "medikant.mdb"};
    for (const bool withArchives : {true, false}) {
        SCOPED_TRACE(withArchives);
        // Each pass uses its own folder, and the port's records are cleared so each pass checks
        // only its own run.
        const QString folder = inst.root.path() + (withArchives ? "/arhiv1" : "/arhiv2");
        for (const QString& name : others) {
            writeFile(folder + "/" + name, "x");
        }
        if (withArchives) {
            writeFile(folder + "/arhiv.rar", "rar");
            writeFile(folder + "/arhiv.arj", "arj");
            // A read-only archive inside a write-protected folder must still be deleted.
            QFile::setPermissions(folder + "/arhiv.rar", QFile::ReadOwner);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
        }
        targetDisk(folder);
        port.uraHistory.clear();
        port.log.clear();
        port.focus.clear();
        inst.prompts.boxes.clear();
        QFile::remove(globals.logFile());

        click();

        QStringList expected = others;
        // entriesBelow also lists the subfolder itself.
        expected.append("podmapa");
        expected.sort();
        EXPECT_EQ(entriesBelow(folder), expected);
        EXPECT_EQ(boxTexts(),
                  QStringList({"Brisanje | Ali želite res izbrisati vsebino mape '" + folder + "' ?"}));
        EXPECT_EQ(port.log,
                  QStringList({"Brisanje DISK-a " + folder + kLogHeadDate, "Brisanje zaključeno!"}));
        // Only the last two Text2 entries are checked, because earlier passes of the loop left
        // their own entries.
        EXPECT_EQ(
            port.text2History.mid(port.text2History.size() - 2),
            QStringList({kCrLfText + "Brisanje vsebine mape " + folder, kCrLfText + "Brisanje zaključeno!"}));
        EXPECT_EQ(port.focus, QStringList({"Command1"}));
        expectIdleAgain();
    }
}

TEST_F(Pocisti, FolderThatIsGoneEndsInTheErrorMessage) {
    // The folder never exists, yet the question is still asked before the delete fails.
    const QString folder = inst.root.path() + "/ni_vec";
    targetDisk(folder);

    click();

    const QString text =
        "Napaka pri brisanju vsebine mape " + folder + "! Vsebino mape pobrišite z Raziskovalcem!";
    EXPECT_EQ(boxTexts(), QStringList({"Brisanje | Ali želite res izbrisati vsebino mape '" + folder + "' ?",
                                       "Brisanje vsebine mape | " + text}));
    EXPECT_EQ(inst.prompts.boxes.last().kind, BoxKind::Error);
    EXPECT_EQ(port.text2Value, kCrLfText + text);
    EXPECT_EQ(port.log.last(), "Napaka pri brisanju!");
    // No focus change and no status pass on this failure path.
    EXPECT_TRUE(port.focus.isEmpty());
    EXPECT_EQ(port.statusPasses, 0);
    // The failed clearing does not create the missing folder.
    EXPECT_FALSE(QFileInfo::exists(folder));
    expectIdleAgain();
}

// A failure anywhere in the emptying stops it at once; what was deleted before stays deleted.
TEST_F(Pocisti, FailureHalfwayStopsTheClearing) {
    struct Case {
        const char* op;
        int nth;
    };
    // Each case makes the nth call of one operation fail, from the first delete to listings deep
    // in the tree.
    const Case cases[] = {{"removeFile", 1},   {"removeFile", 5},          {"removeFile", 9},
                          {"removeFolder", 3}, {"setNormalAttributes", 2}, {"listFiles", 4},
                          {"listFolders", 6}};
    const QString text = "Napaka pri brisanju zunanjega medija! Medij pobrišite z Raziskovalcem!";
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 #%2").arg(c.op).arg(c.nth).toStdString());
        Installation inst2;
        Medium m(inst2);
        Globals g = inst2.globals();
        RecordingPort p(inst2.fs, g);
        p.location = p.drive = m.root;
        const QStringList before = entriesBelow(m.root);
        inst2.fs.failOn(c.op, {}, c.nth);
        // What the window shows while each box is up: the error box comes before Text2 and the log line.
        QStringList atBoxes;
        inst2.prompts.onShow = [&](const ScriptedPrompts::Box&) {
            atBoxes.append(p.log.join('|') + " # " + p.text2Value);
        };

        Services services = inst2.services();
        Command4_Click(services, g, p);

        // Everything up to the failing call was done, nothing after it.
        const auto calls = inst2.fs.calls();
        // Finds the index of the failing call by counting calls of the same operation until the
        // nth.
        int failing = -1;
        int seen = 0;
        for (int i = 0; i < calls.size() && failing < 0; ++i) {
            if (calls[i].op == c.op && ++seen == c.nth) {
                failing = i;
            }
        }
        ASSERT_GE(failing, 0);
        QStringList gone;
        // Every file and folder removed before the failing call counts as gone, and it is expected
        // to stay gone.
        for (int i = 0; i < failing; ++i) {
            if (calls[i].op == "removeFile" || calls[i].op == "removeFolder") {
                gone.append(QDir(m.root).relativeFilePath(calls[i].path));
            }
        }
        // After the failure the only changes allowed are log writes in the work folder.
        for (int i = failing + 1; i < calls.size(); ++i) {
            EXPECT_TRUE(!calls[i].mutates || calls[i].path.startsWith(slashes(g.workFolder())))
                << qPrintable(calls[i].op);
        }
        QStringList expected = before;
        for (const QString& path : gone) {
            expected.removeAll(path);
        }
        EXPECT_EQ(entriesBelow(m.root), expected);
        // Failing on a later delete proves that earlier deletes were really done and are not
        // rolled back.
        if (QString(c.op) == "removeFile" && c.nth > 1) {
            EXPECT_FALSE(gone.isEmpty());  // a partial clearing really happened, and it stays
        }

        ASSERT_EQ(inst2.prompts.boxes.size(), 2);
        EXPECT_EQ(inst2.prompts.boxes.last().kind, BoxKind::Error);
        EXPECT_EQ(inst2.prompts.boxes.last().title, "Brisanje medija");
        EXPECT_EQ(inst2.prompts.boxes.last().text, text);
        EXPECT_EQ(p.text2Value, kCrLfText + text);
        EXPECT_EQ(p.log, QStringList({"Brisanje ZIP-a " + m.root + kLogHeadDate, "Napaka pri brisanju!"}));
        const QString atStart = p.log.first() + " # " + kCrLfText + "Brisanje zunanjega medija";
        // At both boxes the log held only its head line and Text2 only the start message. So the
        // error box appears before the failure is logged or shown in Text2.
        EXPECT_EQ(atBoxes, QStringList({atStart, atStart}));
        EXPECT_TRUE(p.focus.isEmpty());
        EXPECT_EQ(p.statusPasses, 0);
        EXPECT_FALSE(p.busyNow);
        EXPECT_EQ(p.uraHistory, QList<bool>({false, true}));
    }
}

TEST_F(Pocisti, NoDeletesNothingAndBringsBackTheInstructions) {
    Medium m(inst);
    const QString folder = inst.root.path() + "/mapa";
    writeFile(folder + "/arhiv.rar", "rar");
    for (const QString& kind : {kTargetZip, kTargetDisk}) {
        SCOPED_TRACE(kind.toStdString());
        kind == kTargetZip ? targetZip(m.root) : targetDisk(folder);
        // Answering No on the question cancels the run before anything is deleted.
        inst.prompts.answer({Answer::No});
        port.uraHistory.clear();
        port.log.clear();
        QFile::remove(globals.logFile());

        click();

        EXPECT_EQ(port.log, QStringList({"Brisanje " + kind + "-a " + port.location + kLogHeadDate,
                                         "Uporabnik preklical brisanje"}));
        // Text2 goes back to the port's instructions text instead of a result line.
        EXPECT_EQ(port.text2Value, port.navodilaText);
        EXPECT_TRUE(deletions().isEmpty());
        EXPECT_TRUE(port.focus.isEmpty());
        EXPECT_EQ(port.statusPasses, 0);
        expectIdleAgain();
    }
    // One question per kind, and no other box.
    EXPECT_EQ(inst.prompts.boxes.size(), 2);
}

TEST_F(Pocisti, DoesNothingWhileAnotherOperationRuns) {
    Medium m(inst);
    targetZip(m.root);
    // ura false means another operation is running, so the click returns before asking, logging or
    // touching ura.
    port.ura = false;
    const QStringList before = entriesBelow(m.root);

    click();

    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    EXPECT_TRUE(port.log.isEmpty());
    EXPECT_TRUE(port.text2History.isEmpty());
    EXPECT_TRUE(port.uraHistory.isEmpty());
    EXPECT_TRUE(inst.fs.mutatingCalls().isEmpty());
    EXPECT_EQ(entriesBelow(m.root), before);
}

// A drive without a medium, or gone altogether, takes the not-ready path before any question.
TEST_F(Pocisti, DriveNotReady) {
    struct Case {
        QString kind;
        bool gone;
        QString title;
        QString box;
        QString text2;
        QString focus;
    };
    const QString zipText2 =
        " ni pripravljen! Preverite oznako zunanjega pogona, zunanji medij in pritisnite gumb POČISTI MEDIJ";
    const QList<Case> cases = {
        {kTargetZip, false, "Brisanje medija",
         " ni pripravljen! Preverite oznako zunanjega pogona in vstavite zunanji medij", zipText2,
         "ComboZIP"},
        {kTargetZip, true, "Brisanje medija",
         " ni pripravljen! Preverite oznako zunanjega pogona in vstavite zunanji medij", zipText2,
         "ComboZIP"},
        {kTargetDisk, false, "Brisanje vsebine mape", " ni pripravljen! Preverite oznako pogona!",
         " ni pripravljen! Preverite oznako pogona in pritisnite gumb POČISTI MAPO", "Text1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kind + (c.gone ? " gone" : "")).toStdString());
        Installation inst2;
        Globals g = inst2.globals();
        RecordingPort p(inst2.fs, g);
        // The archive file placed here must still be there at the end.
        QString drive = inst2.addRemovable();
        writeFile(drive + "/arhiv.rar", "rar");
        if (c.kind == kTargetDisk) {
            // The disk case uses the same drive, only typed as fixed.
            inst2.drives.find(drive)->type = DriveType::Fixed;
        }
        if (c.gone) {
            // The added drive is the last in the list, so removing it makes the drive unknown
            // altogether.
            inst2.drives.drives.removeLast();
        } else {
            inst2.drives.find(drive)->ready = false;
        }
        p.kind = c.kind;
        p.location = drive;
        p.drive = drive;
        QStringList logAtBox, text2AtBox;
        inst2.prompts.onShow = [&](const ScriptedPrompts::Box&) {
            logAtBox = p.log;
            text2AtBox = p.text2History;
        };

        Services services = inst2.services();
        Command4_Click(services, g, p);

        const QString pogon = "Pogon " + drive;
        // Logged before the box; Text2 changed only after it.
        EXPECT_EQ(logAtBox, p.log);
        EXPECT_EQ(text2AtBox, p.text2History.mid(0, 1));
        EXPECT_EQ(p.log, QStringList({"Brisanje " + c.kind + "-a " + drive + kLogHeadDate,
                                      pogon + " ni pripravljen!"}));
        ASSERT_EQ(inst2.prompts.boxes.size(), 1);
        EXPECT_EQ(inst2.prompts.boxes[0].kind, BoxKind::Error);
        EXPECT_EQ(inst2.prompts.boxes[0].title, c.title);
        EXPECT_EQ(inst2.prompts.boxes[0].text, pogon + c.box);
        EXPECT_EQ(p.text2Value, kCrLfText + pogon + c.text2);
        // Focus goes to ComboZIP for a ZIP target and to Text1 for a disk target.
        EXPECT_EQ(p.focus, QStringList({c.focus}));
        EXPECT_FALSE(p.busyNow);
        EXPECT_EQ(p.uraHistory, QList<bool>({false, true}));
        EXPECT_TRUE(QFileInfo::exists(drive + "/arhiv.rar"));
    }
}

// Only the root of a drive that the drive list offers as removable right now, holding neither the program
// nor the database, is ever emptied; anything else ends with nothing deleted: a medium that holds the program
// or the database in a refusal of its own (which does not send the user to wipe it by hand), any other in the
// error message.
TEST_F(Pocisti, EmptiesOnlyARemovableDriveOfItsOwn) {
    enum class Trap {
        Fixed,
        Network,
        Subfolder,
        DatabaseOnMedium,
        DatabaseWrittenWithDoubleSeparator,
        DatabaseThroughALink,
        ProgramOnMedium
    };
    for (const Trap trap :
         {Trap::Fixed, Trap::Network, Trap::Subfolder, Trap::DatabaseOnMedium,
          Trap::DatabaseWrittenWithDoubleSeparator, Trap::DatabaseThroughALink, Trap::ProgramOnMedium}) {
        SCOPED_TRACE(int(trap));
        Installation inst2;
        Globals g = inst2.globals();
        QString drive = inst2.addRemovable();
        writeFile(drive + "/arhiv.rar", "rar");
        writeFile(drive + "/mapa/datoteka.txt", "x");
        QString location = drive;
        switch (trap) {
            case Trap::Fixed:
                inst2.drives.find(drive)->type = DriveType::Fixed;
                break;
            case Trap::Network:
                inst2.drives.find(drive)->type = DriveType::Network;
                break;
            case Trap::Subfolder:
                location = drive + "/mapa";
                break;
            case Trap::DatabaseOnMedium:
                g.databaseFolder = drive + "/Baza";
                writeFile(g.databaseFolder + "/medikant.mdb", "mdb");
                break;
            case Trap::DatabaseWrittenWithDoubleSeparator:
                writeFile(drive + "/Baza/medikant.mdb", "mdb");
                // A doubled separator in the database path must still be recognised as lying on
                // the medium.
                g.databaseFolder = QString(drive).replace("/media/", "/media//") + "/Baza";
                break;
            case Trap::DatabaseThroughALink:
                // The settings name a folder of the hard disk that is a link to the medium.
                if (!folderLinksLeadToTheirFolder()) {
                    continue;
                }
                writeFile(drive + "/Baza/medikant.mdb", "mdb");
                g.databaseFolder = inst2.root.path() + "/Baza na disku";
                makeLink(drive + "/Baza", g.databaseFolder);
                break;
            case Trap::ProgramOnMedium:
                // The whole installation lies on one removable drive.
                inst2.drives.drives.clear();
                drive = inst2.root.path();
                inst2.drives.add(drive, DriveType::Removable);
                location = drive;
                break;
        }
        RecordingPort p(inst2.fs, g);
        p.location = location;
        p.drive = drive;
        writeFile(g.logFile(), {});
        const QStringList before = entriesBelow(drive);

        Services services = inst2.services();
        Command4_Click(services, g, p);

        // Whatever the trap, the drive's contents are exactly as before.
        EXPECT_EQ(entriesBelow(drive), before);
        for (const auto& call : inst2.fs.mutatingCalls()) {
            EXPECT_TRUE(call.path.startsWith(slashes(g.workFolder())))
                << qPrintable(call.op + " " + call.path);
        }
        // The four traps where the program or database lies on the medium get their own refusal,
        // titled Brisanje. The others end in the general medium error.
        const bool holdsProgram = trap != Trap::Fixed && trap != Trap::Network && trap != Trap::Subfolder;
        const QString refusal =
            holdsProgram
                ? QString("Na mediju je program ali baza podatkov Medikanta, zato ga ne smem pobrisati!")
                : QString("Napaka pri brisanju zunanjega medija! Medij pobrišite z Raziskovalcem!");
        // Two boxes: the question, then the refusal or error.
        ASSERT_EQ(inst2.prompts.boxes.size(), 2);
        EXPECT_EQ(inst2.prompts.boxes.last().kind, BoxKind::Error);
        EXPECT_EQ(inst2.prompts.boxes.last().title, holdsProgram ? "Brisanje" : "Brisanje medija");
        EXPECT_EQ(inst2.prompts.boxes.last().text, refusal);
        EXPECT_EQ(p.text2Value, "\r\n" + refusal);
        EXPECT_EQ(p.log.last(), holdsProgram ? refusal : QString("Napaka pri brisanju!"));
        EXPECT_EQ(p.uraHistory, QList<bool>({false, true}));
        EXPECT_FALSE(p.busyNow);
    }
}

// A second file system mounted inside the medium (here reported on another device) is never entered: its
// files stay, the rest of the medium is emptied, and the clearing ends in its error message.
TEST_F(Pocisti, AFileSystemMountedInsideTheMediumIsLeftAlone) {
    Medium m(inst);
    targetZip(m.root);
    writeFile(m.root + "/vgnezden/podatki.txt", "another file system");
    const QString mounted = m.root + "/vgnezden";
    // Paths inside vgnezden report another device, so the emptying sees a different file system
    // there.
    inst.fs.identityHook = [mounted](const QString& path, std::optional<FileIdentity> id) {
        if (id && (path == mounted || path.startsWith(mounted + '/'))) {
            id->device += 1000;
        }
        return id;
    };

    click();

    // Only the mounted folder and its file remain; everything else on the medium was emptied.
    EXPECT_EQ(entriesBelow(m.root), QStringList({"vgnezden", "vgnezden/podatki.txt"}));
    for (const auto& call : inst.fs.mutatingCalls()) {
        EXPECT_FALSE(call.path.startsWith(mounted)) << qPrintable(call.op + " " + call.path);
    }
    // The run still ends in the medium error because the mounted folder could not be emptied.
    EXPECT_EQ(inst.prompts.boxes.last().text,
              "Napaka pri brisanju zunanjega medija! Medij pobrišite z Raziskovalcem!");
    EXPECT_EQ(port.log.last(), "Napaka pri brisanju!");
    expectIdleAgain();
}

}  // namespace
}  // namespace ma::test
