// The folder chooser with its real widgets: drives, preselection, the folder view and the choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "Doubles.h"
#include "dialogs/FrmDirektorij.h"

namespace ma::test {
namespace {

// Tail of the error text shown when a typed folder cannot be created; the test below prefixes it
// with "Napačno ime mape " and the typed path.
const QString kCreateFailed =
    QStringLiteral("! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb za izbiro mape iz seznama!");

// Each test gets a fresh fixture, so fake drives, prompts and file system calls never carry over
// between tests.
class FolderChooser : public ::testing::Test {
  protected:
    // Declared first because members are initialised in declaration order, and the three members
    // below read from it.
    Installation inst{false};
    Services services = inst.services();
    Globals globals = inst.globals();
    QString root = inst.root.path();

    // Waits until the window is exposed, so views have geometry before the test clicks into them.
    // It uses EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value.
    std::unique_ptr<FrmDirektorij> open(const QString& text1 = {}) {
        auto dialog = std::make_unique<FrmDirektorij>(services, globals, text1);
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    template <typename T>
    static T* child(FrmDirektorij& dialog, const char* name) {
        // Looks the child up by object name; the streamed name shows which widget was not found.
        T* widget = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString pathBox(FrmDirektorij& dialog) { return child<QLineEdit>(dialog, "Text1")->text(); }
    // Keeps the combo's order, so a comparison checks the order as well as the entries.
    static QStringList driveItems(FrmDirektorij& dialog) {
        QStringList items;
        auto* combo = child<QComboBox>(dialog, "Combo1");
        for (int i = 0; i < combo->count(); ++i) {
            items.append(combo->itemText(i));
        }
        return items;
    }
    // The user picks a drive in the drive box.
    static void chooseDrive(FrmDirektorij& dialog, const QString& drive) {
        auto* combo = child<QComboBox>(dialog, "Combo1");
        const int index = combo->findText(drive);
        ASSERT_GE(index, 0) << drive.toStdString();
        // setCurrentIndex does not emit activated, which Qt emits only for user interaction, so
        // the signal is emitted by hand to act as the user's pick.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // The user types a path into the path box and presses "Izberi".
    static void typeAndChoose(FrmDirektorij& dialog, const QString& path) {
        auto* text1 = child<QLineEdit>(dialog, "Text1");
        // Clears the box first so the keystrokes replace any preset path instead of appending to
        // it.
        text1->clear();
        QTest::keyClicks(text1, path);
        QTest::mouseClick(child<QPushButton>(dialog, "Command2"), Qt::LeftButton);
    }
    // The rectangle of a folder in the folder view, once the view has read it.
    static QRect folderRect(FrmDirektorij& dialog, const QString& folder) {
        auto* view = child<QTreeView>(dialog, "Dir1");
        QRect rect;
        // The folder model reads directories in the background, so this polls, processing events,
        // until the item exists. It matches by file name alone, recursively under the root index,
        // and takes only the first hit; for ".../arhivi/2026" it looks for "2026".
        const bool shown = QTest::qWaitFor([&] {
            for (const QModelIndex& index : view->model()->match(
                     view->model()->index(0, 0, view->rootIndex()), Qt::DisplayRole,
                     QFileInfo(folder).fileName(), 1, Qt::MatchExactly | Qt::MatchRecursive)) {
                // Scrolling makes the item visible; an item that is off screen or not yet laid out
                // gives an empty rectangle.
                view->scrollTo(index);
                rect = view->visualRect(index);
            }
            return rect.isValid() && !rect.isEmpty();
        });
        EXPECT_TRUE(shown) << folder.toStdString();
        return rect;
    }
    // As a mouse does it: the first click, then the second one of the double click.
    static void doubleClick(FrmDirektorij& dialog, const QString& folder) {
        QWidget* viewport = child<QTreeView>(dialog, "Dir1")->viewport();
        const QPoint at = folderRect(dialog, folder).center();
        // The single click comes before the double click, as a real mouse delivers it, so the view
        // sees the same event sequence.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    // mkpath also creates missing parents; for "Baza/kopije" it returns root + "/Baza/kopije".
    QString mkdir(const QString& relative) {
        const QString path = root + "/" + relative;
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // chosen() is an optional, so "still open" means the dialog is shown and nothing has been
    // handed back yet.
    static bool stillOpen(FrmDirektorij& dialog) { return dialog.isVisible() && !dialog.chosen(); }
};

TEST_F(FolderChooser, OffersRemovableFixedAndNetworkDrivesOnlyInTheSystemsOrder) {
    // Drops the installation's default drives, so only the table's drives are offered.
    inst.drives.drives.clear();
    const struct {
        const char* name;
        DriveType type;
        bool offered;
    } table[] = {
        {"usb", DriveType::Removable, true},  {"cdrom", DriveType::Optical, false},
        {"disk", DriveType::Fixed, true},     {"ram", DriveType::RamDisk, false},
        {"net", DriveType::Network, true},    {"floppy", DriveType::Floppy, false},
        {"other", DriveType::Unknown, false},
    };
    QStringList expected;
    // Each row gets a real folder to act as its drive. Only the Removable, Fixed and Network rows
    // are expected, in insertion order.
    for (const auto& row : table) {
        const QString name = mkdir(QString::fromLatin1(row.name));
        inst.drives.add(name, row.type);
        if (row.offered) {
            expected.append(name);
        }
    }
    auto dialog = open();
    EXPECT_EQ(driveItems(*dialog), expected);
}

TEST_F(FolderChooser, DriveRootHandsBackItsPathWithTheSeparator) {
    const QString usb = inst.addRemovable("USB");
    auto dialog = open();
    chooseDrive(*dialog, usb);
    // The root of a drive keeps its trailing separator in the path box and the choice, but not in
    // the file view's folder; for "/tmp/x/USB" the box shows "/tmp/x/USB/".
    EXPECT_EQ(pathBox(*dialog), usb + "/");
    EXPECT_EQ(dialog->dir1Path(), usb + "/");
    EXPECT_EQ(dialog->file1Folder(), usb);

    QTest::mouseClick(child<QPushButton>(*dialog, "Command2"), Qt::LeftButton);
    EXPECT_EQ(dialog->chosen(), usb + "/");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    // Choosing an existing drive root shows no box and calls no mutating file system operation.
    EXPECT_TRUE(inst.fs.mutatingCalls().isEmpty());
}

TEST_F(FolderChooser, DriveThatIsNotReadyLeavesTheFolderViewWhereItWas) {
    const QString usb = inst.addRemovable("USB");
    // A drive that is not ready is still offered, but choosing it leaves the folder view and the
    // path box on the preset folder.
    inst.drives.find(usb)->ready = false;
    auto dialog = open(inst.databaseFolder);
    chooseDrive(*dialog, usb);
    EXPECT_EQ(dialog->dir1Path(), inst.databaseFolder);
    EXPECT_EQ(pathBox(*dialog), inst.databaseFolder);
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
}

// The system drive is the root file system here; the main folder entry wins when it names an existing
// folder on an offered drive, compared with letter case.
TEST_F(FolderChooser, PreselectsTheSystemDriveOrTheMainFolderEntry) {
    const QString arhiv = mkdir("arhiv");
    const struct {
        QString text1;
        QString drive;
        QString path;
    } table[] = {
        {QString(), "/", "/"},       {arhiv, root, arhiv},         {arhiv + "/", root, arhiv},
        {arhiv.toUpper(), "/", "/"}, {root + "/manjka", "/", "/"}, {root, root, root + "/"},
    };
    // Prepended so "/" is the first, ready, fixed drive and acts as the system drive.
    inst.drives.drives.prepend(FakeDrives::Drive{"/", DriveType::Fixed, true, std::nullopt, {}, {}});
    for (const auto& row : table) {
        SCOPED_TRACE(row.text1.toStdString());
        // A new dialog for each row; the previous one is destroyed when its unique_ptr leaves
        // scope.
        auto dialog = open(row.text1);
        EXPECT_EQ(child<QComboBox>(*dialog, "Combo1")->currentText(), row.drive);
        EXPECT_EQ(dialog->dir1Path(), row.path);
        EXPECT_EQ(pathBox(*dialog), row.path);
        // The file view shows the folder once its model has read it, in the background.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->file1Folder() == QDir::cleanPath(row.path); }))
            << dialog->file1Folder().toStdString();
    }
}

// The file view lists the files of the open folder: neither its subfolders nor hidden files.
TEST_F(FolderChooser, FileViewListsTheFilesOfTheOpenFolderOnly) {
    const QString folder = mkdir("arhivi");
    mkdir("arhivi/2026");
    // One file is hidden, and one folder is created under "arhivi"; neither may appear in the
    // listing.
    writeFile(folder + "/arhiv.rar", "x");
    writeFile(folder + "/opombe.txt", "x");
    writeFile(folder + "/.skrita", "x");
    auto dialog = open(folder);
    auto* view = child<QListView>(*dialog, "File1");
    const auto listed = [&] {
        QStringList names;
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            names << view->model()->index(row, 0, view->rootIndex()).data().toString();
        }
        // Sorted because the test does not assert the model's row order.
        names.sort();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return listed() == QStringList{"arhiv.rar", "opombe.txt"};
    })) << listed().join(", ").toStdString();
    EXPECT_EQ(dialog->file1Folder(), folder);
}

TEST_F(FolderChooser, WithoutSystemDriveStartsAtTheCurrentDirectoryWithAnEmptyPathBox) {
    auto dialog = open();
    // No drive is selected, so the index is -1 and both views start in the program folder.
    EXPECT_EQ(child<QComboBox>(*dialog, "Combo1")->currentIndex(), -1);
    EXPECT_EQ(dialog->dir1Folder(), inst.programFolder);
    EXPECT_EQ(dialog->file1Folder(), inst.programFolder);
    EXPECT_EQ(pathBox(*dialog), QString());

    // "Izberi" with nothing in the path box asks for a folder and keeps the dialog open.
    QTest::mouseClick(child<QPushButton>(*dialog, "Command2"), Qt::LeftButton);
    ASSERT_EQ(inst.prompts.boxes.size(), 1);
    EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(inst.prompts.boxes[0].title, "Lokacija arhiva");
    EXPECT_EQ(inst.prompts.boxes[0].text, "Vpišite mapo!");
    EXPECT_TRUE(stillOpen(*dialog));
}

TEST_F(FolderChooser, RefusesTheDatabaseFolderAndTheWorkingFolderInAnyLetterCase) {
    const QString database = "Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!";
    const QString working = "Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!";
    // Creates the working folder on disk before it is typed below.
    QDir().mkpath(globals.workFolder());
    const struct {
        QString typed;
        QString message;
    } table[] = {
        {inst.databaseFolder, database},
        {inst.databaseFolder.toUpper(), database},
        {inst.databaseFolder.toLower() + "/", database},
        {inst.databaseFolder + "/sub/..", database},
        {globals.workFolder(), working},
        {inst.programFolder + "/ARHIV/", working},
        {inst.programFolder + "/./Arhiv", working},
    };
    auto dialog = open();
    for (const auto& row : table) {
        SCOPED_TRACE(row.typed.toStdString());
        // Boxes are cleared for each row, so every row must produce exactly one box.
        inst.prompts.boxes.clear();
        typeAndChoose(*dialog, row.typed);
        ASSERT_EQ(inst.prompts.boxes.size(), 1);
        EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Error);
        EXPECT_EQ(inst.prompts.boxes[0].title, "Lokacija");
        EXPECT_EQ(inst.prompts.boxes[0].text, row.message);
        EXPECT_TRUE(stillOpen(*dialog));
        // After a refusal, focus returns to the path box so the user can retype.
        EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>(*dialog, "Text1"));
    }
    EXPECT_TRUE(inst.fs.mutatingCalls().isEmpty());
}

TEST_F(FolderChooser, SubfolderOfTheDatabaseFolderOpenedWithADoubleClickIsAccepted) {
    // The test relies on "Baza/kopije" lying inside inst.databaseFolder, which the dialog opens.
    // Only the database folder itself is refused, not its subfolders.
    const QString sub = mkdir("Baza/kopije");
    auto dialog = open(inst.databaseFolder);
    ASSERT_EQ(dialog->dir1Path(), inst.databaseFolder);
    doubleClick(*dialog, sub);
    EXPECT_EQ(dialog->dir1Path(), sub);
    EXPECT_EQ(pathBox(*dialog), sub);
    EXPECT_EQ(dialog->file1Folder(), sub);

    QTest::mouseClick(child<QPushButton>(*dialog, "Command2"), Qt::LeftButton);
    EXPECT_EQ(dialog->chosen(), sub);
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
}

TEST_F(FolderChooser, FolderOnlyHighlightedIsNotTheChoice) {
    const QString folder = mkdir("arhivi");
    const QString sub = mkdir("arhivi/2026");
    auto dialog = open(folder);
    auto* view = child<QTreeView>(*dialog, "Dir1");
    // A single click only highlights the folder: the path box and the choice stay on the folder
    // that is open.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, folderRect(*dialog, sub).center());
    ASSERT_EQ(view->currentIndex().data().toString(), "2026");
    EXPECT_EQ(pathBox(*dialog), folder);

    QTest::mouseClick(child<QPushButton>(*dialog, "Command2"), Qt::LeftButton);
    EXPECT_EQ(dialog->chosen(), folder);
}

TEST_F(FolderChooser, TypedExistingFolderIsOpenedAndHandedBack) {
    const QString other = mkdir("drugje");
    auto dialog = open(mkdir("tukaj"));
    auto* text1 = child<QLineEdit>(*dialog, "Text1");
    text1->clear();
    QTest::keyClicks(text1, other + "/");
    // Assumes the line edit passes Return to the dialog's default button. The trailing "/" typed
    // above is dropped from the choice.
    QTest::keyClick(text1, Qt::Key_Return);  // "Izberi" is the default button
    EXPECT_EQ(dialog->chosen(), other);
    EXPECT_EQ(dialog->dir1Path(), other);
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
}

TEST_F(FolderChooser, MissingFolderIsCreatedOnlyWhenTheUserAgrees) {
    // "No" runs first so the folder is still missing on the "Yes" pass. In the reverse order, the
    // second pass would find the folder already created.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        const QString missing = root + "/novo";
        inst.prompts.boxes.clear();
        // The scripted answer is consumed by the question box that the missing folder raises.
        inst.prompts.answer({answer});
        auto dialog = open();
        typeAndChoose(*dialog, missing);
        ASSERT_EQ(inst.prompts.boxes.size(), 1);
        EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Question);
        EXPECT_EQ(inst.prompts.boxes[0].title, "Lokacija");
        EXPECT_EQ(inst.prompts.boxes[0].text,
                  "Mapa " + missing + " ne obstaja! Ali želite ustvariti tako mapo?");
        if (answer == Answer::Yes) {
            EXPECT_TRUE(QFileInfo(missing).isDir());
            EXPECT_EQ(dialog->chosen(), missing);
            EXPECT_EQ(dialog->dir1Path(), missing);
            EXPECT_EQ(pathBox(*dialog), missing);
        } else {
            EXPECT_FALSE(QFileInfo::exists(missing));
            EXPECT_TRUE(stillOpen(*dialog));
            EXPECT_EQ(dialog->focusWidget(), child<QLineEdit>(*dialog, "Text1"));
        }
    }
}

TEST_F(FolderChooser, FolderThatCannotBeCreatedShowsTheWrongNameBox) {
    const struct {
        QString typed;
        bool inject;
    } table[] = {
        {root + "/ni/tudi", false},   // the parent is missing too
        {root + "/zavrnjena", true},  // the file system refuses
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.typed.toStdString());
        inst.prompts.boxes.clear();
        // Clears any injected fault, so each row starts from a working file system.
        inst.fs.fault = nullptr;
        if (row.inject) {
            inst.fs.failOn("createFolder");
        }
        auto dialog = open();
        typeAndChoose(*dialog, row.typed);
        ASSERT_EQ(inst.prompts.boxes.size(), 2);
        EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Question);
        EXPECT_EQ(inst.prompts.boxes[1].kind, BoxKind::Error);
        EXPECT_EQ(inst.prompts.boxes[1].title, "Lokacija");
        EXPECT_EQ(inst.prompts.boxes[1].text, "Napačno ime mape " + row.typed + kCreateFailed);
        EXPECT_FALSE(QFileInfo::exists(row.typed));
        EXPECT_TRUE(stillOpen(*dialog));
    }
}

TEST_F(FolderChooser, CancellingHandsBackNothing) {
    const QString folder = mkdir("arhiv");
    const std::function<void(FrmDirektorij&)> ways[] = {
        [](FrmDirektorij& d) { QTest::mouseClick(child<QPushButton>(d, "Command1"), Qt::LeftButton); },
        [](FrmDirektorij& d) { d.close(); },
        [](FrmDirektorij& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        // Enter on the focused "Prekliči" clicks it, not the default button.
        [](FrmDirektorij& d) { QTest::keyClick(child<QPushButton>(d, "Command1"), Qt::Key_Return); },
    };
    for (const auto& cancel : ways) {
        auto dialog = open(folder);
        // A refused choice first puts up an error box and leaves the dialog open, so the cancel
        // that follows starts from that state.
        typeAndChoose(*dialog, inst.databaseFolder);  // a refused try first changes nothing
        cancel(*dialog);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // Every way out rejects the dialog and leaves the choice empty.
        EXPECT_EQ(dialog->chosen(), std::nullopt);
    }
}

TEST_F(FolderChooser, ScalesItsControlsAndKeepsItsScaledSizeOnEveryActivation) {
    // Set before open(), which passes these globals to the dialog's constructor.
    globals.scaleX = 1.6f;
    globals.scaleY = 1.6f;
    auto dialog = open();
    // Combo and text boxes keep their height; every other control grows both ways.
    EXPECT_EQ(child<QLineEdit>(*dialog, "Text1")->geometry(), QRect(102, 333, 603, 19));
    EXPECT_EQ(child<QComboBox>(*dialog, "Combo1")->geometry(), QRect(102, 26, 104, 19));
    EXPECT_EQ(child<QTreeView>(*dialog, "Dir1")->geometry(), QRect(102, 64, 347, 261));
    EXPECT_EQ(child<QPushButton>(*dialog, "Command2")->geometry(), QRect(410, 384, 142, 27));

    const QSize scaled = dialog->size();
    // Activating another window first makes the dialog's later activation a real change of the
    // active window.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Shrinks the dialog so that getting back the scaled size proves the activation restored it.
    dialog->resize(200, 100);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    EXPECT_EQ(dialog->size(), scaled);
    EXPECT_GT(scaled.width(), 700);
}

}  // namespace
}  // namespace ma::test
