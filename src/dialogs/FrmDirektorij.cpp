#include "dialogs/FrmDirektorij.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include "shared/FormFont.h"

namespace ma {

namespace {

// Outer size of the dialog at design, in twips.
constexpr int kDesignWidth = 6828;
constexpr int kDesignHeight = 4404;

const QString kTitleLokacija = QStringLiteral("Lokacija");

// The drive the dialog starts on: the system drive (c: on Windows, the root file system here).
QString systemDrive() {
    return systemDriveName();
}

bool offered(DriveType type) {
    return type == DriveType::Removable || type == DriveType::Fixed || type == DriveType::Network;
}

// The folders of the tree are held in Qt's form ('/' on every system, cleaned); the path box shows them, and
// the dialog hands them back, in the system's own form ("c:\arhiv").

// A folder with its separator at the end, as a drive's root is written ("c:/").
QString withSeparator(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// A folder is inside a tree when it is its root or lies below it.
bool inside(const QString& folder, const QString& root) {
    return folder == root || folder.startsWith(withSeparator(root));
}

// The root of a drive's tree: "c:" names the current folder of drive c, its root is "c:/".
QString driveRoot(const QString& drive) {
    return QDir::cleanPath(drive + QLatin1Char('/'));
}

void darkBlueText(QWidget* w) {
    const QColor darkBlue(0, 0, 192);
    QPalette p = w->palette();
    p.setColor(QPalette::Text, darkBlue);
    p.setColor(QPalette::ButtonText, darkBlue);
    p.setColor(QPalette::WindowText, darkBlue);
    w->setPalette(p);
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
              int height) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    setTwipGeometry(l, left, top, width, height);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- the folder tree of one drive
void DriveTreeModel::setDriveRoot(QFileSystemModel* model, const QString& root) {
    if (sourceModel() != model) {
        setSourceModel(model);
    }
    root_ = root;
    if (QDir(root).isRoot()) {
        topParent_ = QPersistentModelIndex();
    } else {
        topParent_ = model->index(QFileInfo(root).absolutePath());
    }
    invalidateFilter();
}

QModelIndex DriveTreeModel::topParent() const {
    return topParent_;
}

void DriveTreeModel::setOpenPath(const QString& path) {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const QString previous = openPath_;
    openPath_ = path;
    for (const QString& p : {previous, path}) {
        if (!p.isEmpty()) {
            const QModelIndex index = mapFromSource(model->index(p));
            if (index.isValid()) {
                emit dataChanged(index, index, {Qt::DecorationRole, Qt::FontRole});
            }
        }
    }
}

QVariant DriveTreeModel::data(const QModelIndex& index, int role) const {
    if ((role == Qt::DecorationRole || role == Qt::FontRole) && index.column() == 0 && !openPath_.isEmpty()) {
        auto* model = static_cast<QFileSystemModel*>(sourceModel());
        if (model->filePath(mapToSource(index)) == openPath_) {
            if (role == Qt::DecorationRole) {
                return QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon);
            }
            QFont font = QSortFilterProxyModel::data(index, role).value<QFont>();
            font.setBold(true);
            return font;
        }
    }
    return QSortFilterProxyModel::data(index, role);
}

bool DriveTreeModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (sourceParent != QModelIndex(topParent_)) {
        return true;
    }
    // Beside the drive's root its neighbours are not shown.
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    return model->filePath(model->index(sourceRow, 0, sourceParent)) == root_;
}

// ---------------------------------------------------------------- the files of the open folder
void FolderFilesModel::setFolder(const QString& folder) {
    folder_ = folder;
    invalidateFilter();
}

bool FolderFilesModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    auto* model = static_cast<QFileSystemModel*>(sourceModel());
    const QModelIndex index = model->index(sourceRow, 0, sourceParent);
    const QFileInfo info = model->fileInfo(index);
    if (!model->isDir(index)) {
        return !info.isHidden();
    }
    const QString path = model->filePath(index);
    return path == folder_ || inside(folder_, path);
}

// ---------------------------------------------------------------- the dialog
FrmDirektorij::FrmDirektorij(Services& services, const Globals& globals, const QString& text1,
                             QWidget* parent)
    : TwipDialog(services, globals, kDesignWidth, kDesignHeight, parent) {
    setObjectName(QStringLiteral("frmDirektorij"));
    setWindowTitle(QStringLiteral("Izbira mape"));
    buildControls();

    // Load.
    scaleAndPlace();
    fitFont();
    fillDrives();
    preselect(text1);
}

void FrmDirektorij::buildControls() {
    // Labels first, so that the controls beside them lie on top.
    label(this, "Label1", QStringLiteral("Pogon:"), 240, 240, 1092, 252);
    label(this, "Label2", QStringLiteral("Mapa:"), 240, 600, 732, 252);
    label(this, "Label4", QStringLiteral("Vsebina mape:"), 4320, 240, 1212, 252);
    label(this, "Label3", QStringLiteral("Pot: "), 240, 3120, 612, 252);

    combo1_ = new QComboBox(this);
    combo1_->setObjectName(QStringLiteral("Combo1"));
    setTwipGeometry(combo1_, 960, 240, 972, 288);
    darkBlueText(combo1_);
    connect(combo1_, &QComboBox::activated, this, &FrmDirektorij::Combo1_Click);

    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    tree_ = new DriveTreeModel(this);
    tree_->setSourceModel(folders_);

    dir1_ = new QTreeView(this);
    dir1_->setObjectName(QStringLiteral("Dir1"));
    setTwipGeometry(dir1_, 960, 600, 3252, 2448);
    dir1_->setModel(tree_);
    dir1_->setHeaderHidden(true);
    for (int column = 1; column < folders_->columnCount(); ++column) {
        dir1_->setColumnHidden(column, true);
    }
    dir1_->setUniformRowHeights(true);
    dir1_->setAnimated(false);
    dir1_->setExpandsOnDoubleClick(false);
    dir1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dir1_->setSelectionMode(QAbstractItemView::SingleSelection);
    darkBlueText(dir1_);
    // A single click only highlights a folder; a double click opens it.
    connect(dir1_, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { openFolder(folders_->filePath(tree_->mapToSource(index))); });

    // The folders are read and sorted in the background: until the user moves in the folder view, the open
    // folder is kept in view as the folders on its way come in.
    const auto keepInView = [this] {
        if (followOpen_) {
            dir1_->scrollTo(tree_->mapFromSource(folders_->index(openFolder_)),
                            QAbstractItemView::PositionAtCenter);
        }
    };
    connect(tree_, &QAbstractItemModel::layoutChanged, this, keepInView, Qt::QueuedConnection);
    connect(tree_, &QAbstractItemModel::rowsInserted, this, keepInView, Qt::QueuedConnection);
    connect(dir1_, &QAbstractItemView::pressed, this, [this] { followOpen_ = false; });
    connect(dir1_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { followOpen_ = false; });

    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    fileList_ = new FolderFilesModel(this);
    fileList_->setSourceModel(files_);
    file1_ = new QListView(this);
    file1_->setObjectName(QStringLiteral("File1"));
    setTwipGeometry(file1_, 4320, 600, 2292, 2235);
    file1_->setModel(fileList_);
    file1_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    file1_->setSelectionMode(QAbstractItemView::NoSelection);

    text1_ = new QLineEdit(this);
    text1_->setObjectName(QStringLiteral("Text1"));
    setTwipGeometry(text1_, 960, 3120, 5652, 288);
    darkBlueText(text1_);

    const QFont buttonFont = formFontBold();

    command2_ = new QPushButton(QStringLiteral("Izberi"), this);
    command2_->setObjectName(QStringLiteral("Command2"));
    setTwipGeometry(command2_, 3840, 3600, 1332, 252);
    command2_->setFont(buttonFont);
    command2_->setDefault(true);
    connect(command2_, &QPushButton::clicked, this, &FrmDirektorij::Command2_Click);

    command1_ = new QPushButton(QStringLiteral("Prekliči"), this);
    command1_->setObjectName(QStringLiteral("Command1"));
    setTwipGeometry(command1_, 5280, 3600, 1332, 252);
    command1_->setFont(buttonFont);
    // A focused button takes Enter itself; elsewhere Enter clicks "Izberi".
    command1_->setAutoDefault(true);
    connect(command1_, &QPushButton::clicked, this, &FrmDirektorij::Command1_Click);

    // The order of the tab indexes.
    setTabOrder(combo1_, dir1_);
    setTabOrder(dir1_, command1_);
    setTabOrder(command1_, command2_);
    setTabOrder(command2_, text1_);
    setTabOrder(text1_, file1_);
    combo1_->setFocus();
}

void FrmDirektorij::fillDrives() {
    int widest = 0;
    for (const DriveInfo& drive : services_.drives.list()) {
        if (offered(drive.type)) {
            combo1_->addItem(drive.name);
            widest = std::max(widest, combo1_->fontMetrics().horizontalAdvance(drive.name));
        }
    }
    // The list opens wide enough to read a long mount point.
    combo1_->view()->setMinimumWidth(widest + 2 * combo1_->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

void FrmDirektorij::preselect(const QString& text1) {
    for (int i = 0; i < combo1_->count(); ++i) {
        if (combo1_->itemText(i).compare(systemDrive(), Qt::CaseInsensitive) == 0) {
            combo1_->setCurrentIndex(i);
            Combo1_Click(i);
            break;
        }
    }
    if (treeRoot_.isEmpty()) {
        // No system drive: the folder view shows the current directory, the path box stays empty.
        QString cwd;
        try {
            cwd = services_.fs.currentDirectory();
        } catch (const FsError&) {
            cwd = QDir::rootPath();
        }
        combo1_->setCurrentIndex(-1);
        const QString drive = services_.drives.driveOf(cwd);
        showTree(drive.isEmpty() ? QDir::rootPath() : driveRoot(drive));
        openFolder_ = modelPath(QDir::cleanPath(cwd));
        showOpenFolder();
    }

    // The main folder entry, when it names an existing folder, on a drive of the list (letter case counts).
    if (text1.isEmpty() || !folderExists(text1)) {
        return;
    }
    const QString drive = services_.drives.driveOf(text1);
    for (int i = 0; i < combo1_->count(); ++i) {
        if (combo1_->itemText(i) == drive) {
            combo1_->setCurrentIndex(i);
            Combo1_Click(i);
            openFolder(text1);
            break;
        }
    }
}

QString FrmDirektorij::dir1Path() const {
    if (!opened_) {
        return {};
    }
    // A drive's root is written with its separator, as c:\ is.
    return openFolder_ == treeRoot_ ? withSeparator(openFolder_) : openFolder_;
}

QString FrmDirektorij::file1Folder() const {
    const QModelIndex root = fileList_->mapToSource(file1_->rootIndex());
    return root.isValid() ? files_->filePath(root) : QString();
}

void FrmDirektorij::Combo1_Click(int index) {
    if (index < 0 || index >= combo1_->count()) {
        return;
    }
    const QString drive = combo1_->itemText(index);
    // A drive that is not ready leaves the folder view where it was.
    try {
        if (!services_.drives.ready(drive)) {
            return;
        }
    } catch (const FsError&) {
        return;
    }
    if (!folderExists(drive)) {
        return;
    }
    showTree(driveRoot(drive));
    openFolder(driveRoot(drive));
}

bool FrmDirektorij::openFolder(const QString& path) {
    if (path.isEmpty()) {
        return false;
    }
    const QString folder = modelPath(absolute(path));
    if (!folderExists(folder)) {
        return false;
    }
    if (treeRoot_.isEmpty() || !inside(folder, treeRoot_)) {
        QString drive = services_.drives.driveOf(folder);
        if (drive.isEmpty()) {
            drive = QDir::rootPath();
        }
        showTree(driveRoot(drive));
        combo1_->setCurrentIndex(combo1_->findText(drive, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    }
    openFolder_ = folder;
    opened_ = true;
    showOpenFolder();
    Dir1_Change();
    return true;
}

void FrmDirektorij::Dir1_Change() {
    const QString path = QDir::toNativeSeparators(dir1Path());
    if (text1_->text() != path) {
        text1_->setText(path);
    }
    if (file1Folder() != openFolder_) {
        showFiles();
    }
}

void FrmDirektorij::Command2_Click() {
    QString text = text1_->text();
    // One trailing separator is cut; the root file system and a drive's root ("c:\\") keep theirs.
    if (text.size() > 1 && text.endsWith(separator()) && !QDir(text).isRoot()) {
        text.chop(1);
        text1_->setText(text);
    }
    if (text.isEmpty()) {
        services_.prompts.show(BoxKind::Error, QStringLiteral("Lokacija arhiva"),
                               QStringLiteral("Vpišite mapo!"));
        focusPathBox();
        return;
    }
    // The refusals hold for the text as typed and for the folder it names.
    const QString folder = absolute(text);
    if (refused(text) || (folder != text && refused(folder))) {
        return;
    }
    if (!folderExists(folder)) {
        const Answer answer = services_.prompts.show(
            BoxKind::Question, kTitleLokacija,
            QStringLiteral("Mapa ") + text + QStringLiteral(" ne obstaja! Ali želite ustvariti tako mapo?"));
        if (answer != Answer::Yes) {
            focusPathBox();
            return;
        }
        try {
            services_.fs.createFolder(folder);
        } catch (const FsError&) {
            services_.prompts.show(
                BoxKind::Error, kTitleLokacija,
                QStringLiteral("Napačno ime mape ") + text +
                    QStringLiteral("! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite "
                                   "gumb za izbiro mape iz seznama!"));
            focusPathBox();
            return;
        }
    }
    // The folder that was checked is the one handed back: it becomes the open folder of Dir1 when it is not.
    if ((!opened_ || folder != openFolder_) && !openFolder(folder)) {
        focusPathBox();
        return;
    }
    chosen_ = QDir::toNativeSeparators(dir1Path());
    accept();
}

void FrmDirektorij::Command1_Click() {
    chosen_.reset();
    reject();
}

bool FrmDirektorij::refused(const QString& folder) {
    if (services_.fs.sameFolder(folder, globals_.databaseFolder)) {
        services_.prompts.show(
            BoxKind::Error, kTitleLokacija,
            QStringLiteral("Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!"));
        focusPathBox();
        return true;
    }
    if (services_.fs.sameFolder(folder, globals_.workFolder())) {
        services_.prompts.show(BoxKind::Error, kTitleLokacija,
                               QStringLiteral("Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!"));
        focusPathBox();
        return true;
    }
    return false;
}

void FrmDirektorij::focusPathBox() {
    text1_->setFocus();
}

bool FrmDirektorij::folderExists(const QString& path) const {
    try {
        return services_.fs.folderExists(path);
    } catch (const FsError&) {
        return false;
    }
}

QString FrmDirektorij::absolute(const QString& path) const {
    if (QDir::isAbsolutePath(path)) {
        return QDir::cleanPath(path);
    }
    QString cwd;
    try {
        cwd = services_.fs.currentDirectory();
    } catch (const FsError&) {
        return QDir::cleanPath(path);
    }
    return QDir::cleanPath(QDir(cwd).absoluteFilePath(path));
}

void FrmDirektorij::showFiles() {
    files_->setRootPath(openFolder_);
    fileList_->setFolder(openFolder_);
    file1_->setRootIndex(fileList_->mapFromSource(files_->index(openFolder_)));
}

// A folder as the folder model writes it: a drive letter of Windows in its case ("Z:/", where "z:" was
// asked for), so that the model's own paths compare with it as text.
QString FrmDirektorij::modelPath(const QString& folder) const {
    const QModelIndex index = folders_->index(folder);
    return index.isValid() ? folders_->filePath(index) : folder;
}

void FrmDirektorij::showTree(const QString& root) {
    treeRoot_ = modelPath(root);
    folders_->setRootPath(treeRoot_);
    tree_->setDriveRoot(folders_, treeRoot_);
    dir1_->setRootIndex(tree_->mapFromSource(tree_->topParent()));
}

void FrmDirektorij::showOpenFolder() {
    tree_->setOpenPath(openFolder_);
    const QModelIndex index = tree_->mapFromSource(folders_->index(openFolder_));
    if (!index.isValid()) {
        return;
    }
    for (QModelIndex p = index; p.isValid(); p = p.parent()) {
        dir1_->expand(p);
    }
    dir1_->setCurrentIndex(index);
    dir1_->scrollTo(index, QAbstractItemView::PositionAtCenter);
    followOpen_ = true;
    if (file1Folder().isEmpty()) {
        // Before any folder is opened File1 shows the folder Dir1 shows.
        showFiles();
    }
}

}  // namespace ma
