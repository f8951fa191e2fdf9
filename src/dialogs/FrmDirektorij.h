// frmDirektorij, "Izbira mape": picks the hard-disk folder that becomes the archive target.
#pragma once

#include <QPersistentModelIndex>
#include <QSortFilterProxyModel>
#include <optional>

#include "dialogs/TwipDialog.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

namespace ma {

// Shows one drive's folder tree: the drive's root as the only top-level entry and everything below it.
class DriveTreeModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setDriveRoot(QFileSystemModel* model, const QString& root);
    QModelIndex topParent() const;
    // The folder that is open is drawn as an open folder, in bold.
    void setOpenPath(const QString& path);
    QVariant data(const QModelIndex& index, int role) const override;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    QString root_;
    QString openPath_;
    QPersistentModelIndex topParent_;
};

// The files of the open folder. The file model underneath keeps folders too: it drops an entry that its
// filter refuses whenever fresh information about the entry comes in, and the open folder dropped from it
// would leave the file view without its folder. Here folders are rows only on the way to the open folder.
class FolderFilesModel : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void setFolder(const QString& folder);

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

  private:
    QString folder_;
};

class FrmDirektorij : public TwipDialog {
    Q_OBJECT
  public:
    // text1: the main window's folder entry as it is when the dialog opens.
    FrmDirektorij(Services& services, const Globals& globals, const QString& text1,
                  QWidget* parent = nullptr);

    // The folder confirmed with "Izberi"; nullopt when the dialog was cancelled or closed.
    std::optional<QString> chosen() const { return chosen_; }

    // The path of the folder open in Dir1, as the path box shows it (a drive's root ends in the separator);
    // empty before any folder has been opened.
    QString dir1Path() const;
    // The folder Dir1 shows, whether opened yet or not (the process's current directory at first when no
    // drive was preselected).
    QString dir1Folder() const { return openFolder_; }
    // The folder File1 shows.
    QString file1Folder() const;

    // The handlers.
    void Combo1_Click(int index);
    // Opens a folder in Dir1 as a double click does; false (and Dir1 unchanged) when it cannot be opened.
    bool openFolder(const QString& path);
    void Dir1_Change();
    void Command2_Click();
    void Command1_Click();

  private:
    void buildControls();
    void fillDrives();
    void preselect(const QString& text1);
    void showTree(const QString& root);
    QString modelPath(const QString& folder) const;
    void showOpenFolder();
    // File1 shows the open folder.
    void showFiles();
    // Shows the box of a refused folder and returns true when the folder may not be the target.
    bool refused(const QString& folder);
    void focusPathBox();
    bool folderExists(const QString& path) const;
    QString absolute(const QString& path) const;

    std::optional<QString> chosen_;
    QString treeRoot_;         // the drive whose tree Dir1 shows
    QString openFolder_;       // the folder open in Dir1
    bool opened_ = false;      // a folder has been opened (the path box mirrors it)
    bool followOpen_ = false;  // the folder view keeps the open folder in view while folders are read

    QComboBox* combo1_ = nullptr;
    QTreeView* dir1_ = nullptr;
    QListView* file1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    QFileSystemModel* folders_ = nullptr;
    QFileSystemModel* files_ = nullptr;
    FolderFilesModel* fileList_ = nullptr;
    DriveTreeModel* tree_ = nullptr;
};

}  // namespace ma
