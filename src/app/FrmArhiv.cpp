#include "app/FrmArhiv.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/HeldKeys.h"
#include "app/RunNotices.h"
#include "app/Startup.h"
#include "archive/Arhiviraj.h"
#include "archive/Commands.h"
#include "cleanup/Pocisti.h"
#include "dialogs/FrmAbout.h"
#include "dialogs/FrmDirektorij.h"
#include "dialogs/FrmKljuc.h"
#include "dialogs/Picture.h"
#include "notices/LastRun.h"
#include "restore/FrmArhivi.h"
#include "restore/FrmGeslo.h"
#include "restore/Obnovi.h"
#include "shared/FormFont.h"
#include "shared/Log.h"

namespace ma {

namespace {

const QString kArhiv = QStringLiteral("Arhiv");
const QString kBaze = QStringLiteral("Baze");

void setTextColor(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::ButtonText, color);
    w->setPalette(p);
}

// The trailing separator goes, except from the root folder itself, which would otherwise become empty.
QString withoutSeparatorKeepingRoot(const QString& folder) {
    return folder == separator() ? folder : withoutTrailingSeparator(folder);
}

template <typename W>
W* control(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    setTwipGeometry(w, left, top, width, height);
    return w;
}

}  // namespace

Answer WindowPrompts::show(BoxKind kind, const QString& title, const QString& text) {
    struct Around {
        const std::function<void(bool)>& around;
        explicit Around(const std::function<void(bool)>& a) : around(a) { around(true); }
        ~Around() { around(false); }
    } scope(around_);
    return real_.show(kind, title, text);
}

namespace {

// The drive list, which brings itself up to date as it opens.
class DriveList : public QComboBox {
  public:
    using QComboBox::QComboBox;
    std::function<void()> beforeOpening;
    void showPopup() override {
        if (beforeOpening) {
            beforeOpening();
        }
        QComboBox::showPopup();
    }
};

// Tells when the user presses a key or a mouse button anywhere in the program.
class InputWatcher : public QObject {
  public:
    InputWatcher(QObject* parent, std::function<void()> onInput)
        : QObject(parent), onInput_(std::move(onInput)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                onInput_();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onInput_;
};

}  // namespace

FrmArhiv::HandlerScope::~HandlerScope() {
    if (--w_->handlerDepth_ == 0) {
        w_->syncFocus();
    }
}

FrmArhiv::FrmArhiv(Services& services, QWidget* parent)
    : QWidget(parent),
      prompts_(services.prompts, [this](bool open) { boxOpened(open); }),
      s_{services.settings, services.drives,  services.fs,           services.processes,
         prompts_,          services.clock,   services.locale,       services.screen,
         services.registry, services.desktop, services.programFolder} {
    setObjectName(QStringLiteral("frmArhiv"));
    setFont(formFont());
    buildControls();
    connect(qApp, &QApplication::focusChanged, this, [this] { syncFocus(); });
    HeldKeys::install();
    // After a box or dialog of the window has closed, the window system may hand the activation back more
    // than once, and by way of another window; it is the user's next key or click that ends those echoes.
    qApp->installEventFilter(new InputWatcher(this, [this] { echoExpected_ = false; }));
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &FrmArhiv::checkIdle);
    }

    folderChooser = [this](const QString& text1) {
        FrmDirektorij dialog(s_, g_, text1, this);
        dialog.exec();
        return dialog.chosen();
    };
    aboutBox = [this] {
        FrmAbout dialog(s_, g_, this);
        dialog.exec();
    };
    gesloDialog = [this] {
        FrmGeslo dialog(s_, g_, *this, this);
        dialog.exec();
    };
    kljucDialog = [this](const QString& previous) { return ma::askArchiveKey(this, s_, g_, previous); };
    arhiviDialog = [this](const QList<ArchiveChoice>& archives) {
        return ma::chooseArchive(this, s_, g_, archives);
    };
    archiveOperation = [this] {
        // The run is watched for the logon notice: a failure is remembered, a success clears it.
        RunWatch watch(*this, s_.prompts);
        Services watched = watch.around(s_);
        const QDateTime started = s_.clock.now();
        rememberWindowRun(s_.settings, s_.locale, started, ma::Command1_Click(watched, g_, watch), watch);
    };
    restoreOperation = [this] { ma::Command2_Click(s_, g_, *this); };
    clearOperation = [this] { ma::Command4_Click(s_, g_, *this); };
}

FrmArhiv::~FrmArhiv() {
    disconnect(qApp, nullptr, this, nullptr);
    if (busy_) {
        QApplication::restoreOverrideCursor();
    }
}

void FrmArhiv::buildControls() {
    const QFont bold = formFontBold();

    Label2 = control<QLabel>(this, "Label2", 240, 240, 2412, 252);
    Label2->setText(QStringLiteral("Današnji datum:"));
    Label3 = control<QLabel>(this, "Label3", 2880, 240, 4332, 252);
    Label3->setText(QStringLiteral("Lokacija baze: "));
    Image1 = control<QLabel>(this, "Image1", 7320, 120, 480, 480);
    Image1->setPixmap(appPicture(64));
    Image1->setScaledContents(true);
    setWindowIcon(appIcon());
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->installEventFilter(this);
    // Reached with Tab (a click opens the box without taking the focus from a field), Enter or Space opens
    // the box; a dotted frame shows the focus.
    Image1->setFocusPolicy(Qt::TabFocus);
    Image1->setToolTip(QStringLiteral("O programu"));
    Image1->setStyleSheet(QStringLiteral(
        "QLabel { border: 1px solid transparent; } QLabel:focus { border: 1px dotted black; }"));

    Frame1 = control<QGroupBox>(this, "Frame1", 120, 600, 7572, 972);
    Frame1->setTitle(QStringLiteral("Lokacija arhiva"));
    Frame1->setFont(bold);
    Option1 = control<QRadioButton>(Frame1, "Option1", 600, 240, 1332, 252);
    Option1->setText(QStringLiteral("Zunanji pogon"));
    Option1->setChecked(true);
    Option2 = control<QRadioButton>(Frame1, "Option2", 600, 600, 2172, 252);
    Option2->setText(QStringLiteral("Mapa na trdem disku"));
    Label1 = control<QLabel>(Frame1, "Label1", 2760, 240, 1572, 252);
    Label1->setText(QStringLiteral("Oznaka pogona:"));
    // As wide as the folder field below it: the name of a stick ("KLJUC 2026") is read, not guessed.
    auto* driveList = control<DriveList>(Frame1, "ComboZIP", 4320, 240, 2772, 288);
    driveList->beforeOpening = [this] { followDrives(); };
    ComboZIP = driveList;
    setTextColor(ComboZIP, kDarkBlue);
    // Each drive by its name, the whole mount point in the tool tip.
    connect(ComboZIP, &QComboBox::currentIndexChanged, this,
            [this] { ComboZIP->setToolTip(ComboZIP->currentData().toString()); });
    // A long mount point can be read in full: the open list may be wider than its box.
    ComboZIP->view()->setMinimumWidth(320);
    ComboZIP->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Text1 = control<QLineEdit>(Frame1, "Text1", 2760, 600, 4332, 288);
    Text1->setText(QStringLiteral("Text1"));
    setTextColor(Text1, kDarkBlue);
    Text1->hide();
    Picture1 = control<QWidget>(Frame1, "Picture1", 7080, 600, 290, 290);
    Picture1->hide();
    CmdDgn = control<QToolButton>(Picture1, "CmdDgn", 0, 0, 240, 252);
    CmdDgn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    CmdDgn->setToolTip(QStringLiteral("Izbira mape"));
    CmdDgn->setAutoRaise(true);

    Frame2 = control<QGroupBox>(this, "Frame2", 120, 1680, 7572, 1452);
    Frame2->setTitle(QStringLiteral("Informacije"));
    Frame2->setFont(bold);
    Text2 = control<QPlainTextEdit>(Frame2, "Text2", 20, 360, 7524, 1000);
    Text2->setReadOnly(true);
    Text2->setFrameShape(QFrame::NoFrame);
    Text2->setBackgroundRole(QPalette::Button);
    {
        QPalette p = Text2->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        Text2->setPalette(p);
    }
    Text2->viewport()->installEventFilter(this);
    // Display only: no stop of the Tab key, where a focus could not be seen.
    Text2->setFocusPolicy(Qt::NoFocus);

    Command1 = control<QPushButton>(this, "Command1", 120, 3360, 1332, 252);
    Command1->setText(QStringLiteral("Arhiviraj"));
    Command2 = control<QPushButton>(this, "Command2", 2160, 3360, 1332, 252);
    Command2->setText(QStringLiteral("Obnovi"));
    Command4 = control<QPushButton>(this, "Command4", 4320, 3360, 1332, 252);
    Command4->setText(QStringLiteral("Počisti medij"));
    Command3 = control<QPushButton>(this, "Command3", 6360, 3360, 1332, 252);
    Command3->setText(QStringLiteral("Izhod"));
    setDesignCaptions(Command4, {QStringLiteral("Počisti medij"), QStringLiteral("Počisti mapo")});
    for (QPushButton* b : {Command1, Command2, Command4, Command3}) {
        b->setFont(bold);
        // A mouse click gives the button the focus only when the field it leaves lets it go (see
        // focusReaches); Enter clicks the button that has the focus, as Space does.
        b->setFocusPolicy(Qt::TabFocus);
        b->setAutoDefault(true);
    }
    Option2->setFocusPolicy(Qt::ClickFocus);  // see showTargetKind
    for (QRadioButton* r : {Option1, Option2}) {
        // The classic gap between the option's circle and its caption: the style's wider one would cut
        // the caption at the design width.
        r->setStyleSheet(QStringLiteral("QRadioButton { spacing: 4px; }"));
    }

    TextPogon = control<QLineEdit>(this, "TextPogon", 0, 3840, 2052, 288);
    TextPogon->setText(QStringLiteral("Status pogona:"));
    TextArhiv = control<QLineEdit>(this, "TextArhiv", 2040, 3840, 3252, 288);
    TextArhiv->setText(QStringLiteral("Status arhiva"));
    TextBaza = control<QLineEdit>(this, "TextBaza", 5280, 3840, 2292, 288);
    TextBaza->setText(QStringLiteral("Status baze"));
    // The widest messages of the status lines, as the design shows them.
    setDesignCaptions(TextPogon,
                      {QStringLiteral("Pogon e: je pripravljen"), QStringLiteral("Pogon e: ni pripravljen")});
    setDesignCaptions(TextArhiv, {QStringLiteral("Na mediju je arhiv z dne 28.12.2026"),
                                  QStringLiteral("Na mediju ni arhiva!")});
    setDesignCaptions(TextBaza,
                      {QStringLiteral("Baza podatkov je odprta"), QStringLiteral("Baza podatkov najdena"),
                       QStringLiteral("Baza podatkov ni prisotna")});
    setDesignCaptions(Label2, {QStringLiteral("Današnji datum: 28.12.2026")});
    for (QLineEdit* t : {TextPogon, TextArhiv, TextBaza}) {
        t->setReadOnly(true);
        t->setFocusPolicy(Qt::NoFocus);
        t->setFont(bold);
        setTextColor(t, kRed);
    }
    Picture2 = control<QWidget>(this, "Picture2", 7560, 3840, 290, 290);
    CmdHelp = control<QToolButton>(Picture2, "CmdHelp", 0, 0, 252, 252);
    CmdHelp->setIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    CmdHelp->setToolTip(QStringLiteral("Pomoč"));
    CmdHelp->setAutoRaise(true);

    // Inside the bold frames the controls keep the window's default font.
    for (QWidget* w : std::initializer_list<QWidget*>{Option1, Option2, Label1, ComboZIP, Text1, Text2}) {
        QFont plain = w->font();
        plain.setBold(false);
        w->setFont(plain);
    }

    Ura = new QTimer(this);
    Ura->setObjectName(QStringLiteral("Ura"));
    Ura->setInterval(3000);
    drivesWatch_ = new QTimer(this);
    connect(drivesWatch_, &QTimer::timeout, this, &FrmArhiv::followDrives);

    // However a control is worked (mouse, Tab and Space or Enter, a shortcut), the field the focus leaves
    // for it is validated before the control acts.
    const auto act = [this](QAbstractButton* control, void (FrmArhiv::*handler)()) {
        connect(control, &QAbstractButton::clicked, this, [this, control, handler] {
            if (focusReaches(control)) {
                (this->*handler)();
            }
        });
    };
    act(Option1, &FrmArhiv::Option1_Click);
    act(Option2, &FrmArhiv::Option2_Click);
    act(CmdDgn, &FrmArhiv::CmdDgn_Click);
    act(Command1, &FrmArhiv::Command1_Click);
    act(Command2, &FrmArhiv::Command2_Click);
    act(Command3, &FrmArhiv::Command3_Click);
    act(Command4, &FrmArhiv::Command4_Click);
    connect(ComboZIP, &QComboBox::activated, this, [this] { ComboZIP_Click(); });
    connect(CmdHelp, &QToolButton::clicked, this, &FrmArhiv::CmdHelp_Click);
    connect(Ura, &QTimer::timeout, this, &FrmArhiv::Ura_Timer);
}

// ---------------------------------------------------------------- start-up

void FrmArhiv::refuseStart(const QString& text, const QString& logLine) {
    s_.prompts.show(BoxKind::Error, kStartTitle, text);
    if (!logLine.isEmpty()) {
        try {
            WriteLog(logLine);
        } catch (const FsError& e) {
            reportStartupError(e);
        }
    }
    refused_ = true;
    close();
}

void FrmArhiv::reportStartupError(const FsError& e) {
    s_.prompts.show(BoxKind::Error, kStartTitle, startupErrorText(e));
}

bool FrmArhiv::Form_Load() {
    mStartPending_ = false;
    const QString version = versionText();
    setWindowTitle(QStringLiteral("Medikant - Arhiv Ver. ") + version);
    if (s_.settings.get(kArhiv, QStringLiteral("Verzija"), version) != version) {
        try {
            s_.settings.set(kArhiv, QStringLiteral("Verzija"), version);
        } catch (const FsError& e) {
            reportStartupError(e);  // the version is only a note: start-up goes on
        }
    }

    const ScaleFactors f = computeScaleFactors(s_.screen.twipsPerPixelX(), s_.screen.twipsPerPixelY(),
                                               s_.screen.widthTwips(), s_.screen.heightTwips());
    g_.scaleX = f.x;
    g_.scaleY = f.y;
    ScaleFormControls(this, g_.scaleX, g_.scaleY);
    applyTwipGeometry(this, s_.screen.twipsPerPixelX(), s_.screen.twipsPerPixelY());

    const Globals loaded = startupGlobals(s_.settings, s_.programFolder);
    g_.programFolder = loaded.programFolder;
    g_.databaseFolder = loaded.databaseFolder;
    g_.baza = loaded.baza;

    if (const std::optional<StartRefusal> refusal = placeRefusal(g_, s_.fs)) {
        refuseStart(refusal->text);
        return false;
    }

    g_.sqlServer.clear();
    g_.sqlDatabase.clear();
    g_.sqlDsn.clear();
    if (g_.baza == kBazaSql) {
        try {
            readSqlGlobals(g_, s_.fs, s_.settings, s_.prompts);
        } catch (const FsError& e) {
            reportStartupError(e);
        }
    }

    setLabel3(g_.baza == kBazaAccess ? QStringLiteral("Lokacija baze: ") + g_.databaseFolder
                                     : QStringLiteral("Lokacija baze: ") + g_.sqlServer +
                                           QStringLiteral(" - ") + g_.sqlDatabase);
    try {
        WriteLog(QStringLiteral("Vklop Baza=") + g_.databaseFolder);
    } catch (const FsError& e) {
        reportStartupError(e);
    }
    TextPogon->clear();
    TextArhiv->clear();
    TextBaza->clear();
    const QString today = s_.locale.shortDate(s_.clock.now().date());
    Label2->setText(QStringLiteral("Današnji datum: ") + today);
    fitCaptions(this);
    setLabel3(label3Caption_);
    navodila_ = navodilaFor(true);
    setText2(navodila_);

    if (const std::optional<StartRefusal> refusal = toolRefusal(g_, s_.fs)) {
        refuseStart(refusal->text, refusal->logLine);
        return false;
    }

    ComboZIP->setCurrentIndex(-1);
    updateDriveList(offeredDrives());
    Text1->clear();

    mTargetKind_ = s_.settings.get(kArhiv, QStringLiteral("LOKACIJA"));
    mTargetLocation_ = s_.settings.get(kArhiv, mTargetKind_ == kTargetZip ? kTargetZip : kTargetDisk);

    try {
        trimLog(s_.fs, g_, today);
    } catch (const FsError& e) {
        reportStartupError(e);
    }
    startNotice_ = onlySafetyCopyNotice(g_, s_.fs).value_or(QString());
    if (!startNotice_.isEmpty()) {
        try {
            WriteLog(startNotice_);
        } catch (const FsError& e) {
            reportStartupError(e);
        }
    }

    // What the logon notice tells (a failed run, a stale archive) stands in Text2 too, until a success.
    runNotice_ = logonNoticeText(s_.settings, s_.clock.now(), staleAfterDays(s_.settings));

    mStartPending_ = true;
    Ura_Timer();
    Ura->start();
    loaded_ = true;
    return true;
}

void FrmArhiv::setLabel3(const QString& caption) {
    // A long folder is shortened in its middle, so that both its start and its last folders can be read;
    // the whole caption is the label's tool tip.
    label3Caption_ = caption;
    const int room = Label3->contentsRect().width() - 2 * Label3->margin();
    Label3->setText(Label3->fontMetrics().elidedText(caption, Qt::ElideMiddle, room));
    Label3->setToolTip(caption);
}

void FrmArhiv::Form_Activate() {
    if (!loaded_) {
        return;
    }
    HandlerScope handler(this);
    ++activations_;
    sizeForm(this, kDesignWidth, kDesignHeight, g_.scaleX, g_.scaleY, s_.screen.twipsPerPixelX(),
             s_.screen.twipsPerPixelY());
    // A stored target that could not be taken over leaves the focus in its field, where the user must act;
    // moving it on to "Arhiviraj" would leave the field at once and refuse it with a second box.
    bool focusInField = false;
    if (mStartPending_) {
        // Nothing here runs again: a box shown below activates the window once more when it closes.
        mStartPending_ = false;
        if (mTargetKind_ == kTargetZip) {
            Option1->setChecked(true);
            const int index = findDrive(mTargetLocation_);
            if (index >= 0) {
                selectDrive(index);
                mTargetDrive_ = mTargetLocation_;
                Ura_Timer();
            } else {
                mTargetLocation_.clear();
                mTargetDrive_.clear();
                TextArhiv->clear();
                TextPogon->clear();
                ComboZIP->setFocus();
                focusInField = true;
            }
        } else if (mTargetKind_ == kTargetDisk) {
            Option2->setChecked(true);
            Option2_Click();
            if (!mTargetLocation_.isEmpty()) {
                mTargetDrive_ = s_.drives.driveOf(mTargetLocation_);
                Ura_Timer();
            } else {
                s_.prompts.show(BoxKind::Plain, kAppTitle,
                                QStringLiteral("Vpišite mapo za shranjevanje arhiva!"));
                mTargetDrive_.clear();
                TextArhiv->clear();
                TextPogon->clear();
                Text1->setFocus();
                focusInField = true;
            }
            Text1->setText(mTargetLocation_);
        } else {
            s_.prompts.show(BoxKind::Plain, kAppTitle, QStringLiteral("Izberite lokacijo arhiva!"));
            mTargetLocation_.clear();
            mTargetDrive_.clear();
            Option1_Click();
            mTargetKind_ = kTargetZip;
            ComboZIP->setCurrentIndex(-1);
            Option1->setChecked(true);
        }
        if (!startNotice_.isEmpty()) {
            appendText2(kCrLf + kCrLf + startNotice_);
        }
        if (!runNotice_.isEmpty()) {
            appendText2(kCrLf + kCrLf + runNotice_);
            // In red, as the status monitor's warnings; the next text of Text2 is black again.
            QTextCursor notice(Text2->document());
            notice.movePosition(QTextCursor::End);
            notice.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, int(runNotice_.size()));
            QTextCharFormat red;
            red.setForeground(kRed);
            notice.mergeCharFormat(red);
        }
    }
    if (!focusInField) {
        Command1->setFocus();
    }
}

void FrmArhiv::boxOpened(bool open) {
    if (open) {
        ++modalDepth_;
        // A box or dialog waits for the user: the normal arrow over it, also amid an operation.
        arrowOverBusy_.append(busy_);
        if (busy_) {
            QApplication::setOverrideCursor(Qt::ArrowCursor);
        }
        return;
    }
    if (!arrowOverBusy_.isEmpty() && arrowOverBusy_.takeLast()) {
        QApplication::restoreOverrideCursor();
    }
    if (--modalDepth_ == 0) {
        // The window system gives the activation back after the box has gone (at once or a little later);
        // that activation belongs to the handler that showed the box.
        echoExpected_ = isVisible();
    }
}

void FrmArhiv::runDialog(const std::function<void()>& dialog) {
    boxOpened(true);
    struct Closed {
        FrmArhiv* w;
        ~Closed() { w->boxOpened(false); }
    } closed{this};
    if (dialog) {
        dialog();
    }
}

void FrmArhiv::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // Reports every move of the window's focus, also while another window is active. It is emitted
        // halfway through a move, before the move is complete, so it is taken up afterwards.
        if (QWindow* handle = windowHandle()) {
            connect(
                handle, &QWindow::focusObjectChanged, this, [this] { syncFocus(); }, Qt::QueuedConnection);
        }
        // Centred on the screen at its scaled size. Without a window manager the window never becomes
        // active, so the first activation runs from here too; it runs only once either way.
        sizeForm(this, kDesignWidth, kDesignHeight, g_.scaleX, g_.scaleY, s_.screen.twipsPerPixelX(),
                 s_.screen.twipsPerPixelY());
        if (const QScreen* screen = this->screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        awaitingFirstActivation_ = true;
        QTimer::singleShot(0, this, [this] {
            if (mStartPending_) {
                Form_Activate();
            }
        });
    }
}

void FrmArhiv::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !loaded_) {
        return;
    }
    const bool first = std::exchange(awaitingFirstActivation_, false);
    const bool echo = modalDepth_ > 0 || std::exchange(echoExpected_, false);
    if (echo || (first && !mStartPending_)) {
        // Back from a box or dialog, or the first showing's activation that has already run: only the size.
        sizeForm(this, kDesignWidth, kDesignHeight, g_.scaleX, g_.scaleY, s_.screen.twipsPerPixelX(),
                 s_.screen.twipsPerPixelY());
        return;
    }
    // Run once the window system has finished handing over the activation (and the focus).
    QTimer::singleShot(0, this, [this, first] {
        if (!first || mStartPending_) {
            Form_Activate();
        }
    });
}

bool FrmArhiv::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Image1_Click();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Image1) {
            Image1_Click();
            return true;
        }
        if (Text2 != nullptr && watched == Text2->viewport()) {
            Text2_Click();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- target choice

QString FrmArhiv::navodilaFor(bool zip) const {
    const QString archive =
        zip ? QStringLiteral("Za arhiviranje podatkov vstavite zunanji medij in pritisnite gumb ARHIVIRAJ! ")
            : QStringLiteral(
                  "Za arhiviranje podatkov izberite mapo na trdem disku in pritisnite gumb ARHIVIRAJ! ");
    const QString restore =
        zip ? QStringLiteral(
                  "Za obnovitev podatkov vstavite zunanji medij z arhivom in pritisnite gumb OBNOVI!")
            : QStringLiteral("Za obnovitev podatkov izberite mapo na trdem disku in pritisnite gumb OBNOVI!");
    return kCrLf + archive + kCrLf + kCrLf + restore;
}

void FrmArhiv::showTargetKind(bool zip) {
    // The two options are one stop of the Tab key, at the chosen one; the other is reached with the arrow
    // keys or the mouse (leaving a field for it never validates, so no box can interrupt its click).
    Option1->setFocusPolicy(zip ? Qt::TabFocus : Qt::ClickFocus);
    Option2->setFocusPolicy(zip ? Qt::ClickFocus : Qt::TabFocus);
    Label1->setVisible(zip);
    ComboZIP->setVisible(zip);
    Text1->setVisible(!zip);
    Picture1->setVisible(!zip);
    Command4->setText(zip ? QStringLiteral("Počisti medij") : QStringLiteral("Počisti mapo"));
}

int FrmArhiv::findDrive(const QString& location) const {
    for (int i = 0; i < ComboZIP->count(); ++i) {
        if (ComboZIP->itemData(i).toString().compare(location, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QStringList FrmArhiv::offeredDrives() const {
    QStringList drives;
    for (const DriveInfo& d : s_.drives.list()) {
        if (d.type == DriveType::Removable) {
            drives.append(d.name);
        }
    }
    return drives;
}

QStringList FrmArhiv::listedDrives() const {
    QStringList drives;
    for (int i = 0; i < ComboZIP->count(); ++i) {
        drives.append(ComboZIP->itemData(i).toString());
    }
    return drives;
}

void FrmArhiv::updateDriveList(const QStringList& offered) {
    // An open list is left as it is until it closes; it was brought up to date as it opened.
    if (offered == listedDrives() || ComboZIP->view()->isVisible()) {
        return;
    }
    const QString selected = ComboZIP->currentIndex() >= 0 ? ComboZIP->currentData().toString() : QString();
    const QStringList names = driveDisplayNames(offered);
    {
        const QSignalBlocker block(ComboZIP);
        ComboZIP->clear();
        for (qsizetype i = 0; i < offered.size(); ++i) {
            ComboZIP->addItem(names.at(i), offered.at(i));
            ComboZIP->setItemData(int(i), offered.at(i), Qt::ToolTipRole);
        }
        ComboZIP->setCurrentIndex(selected.isEmpty() ? -1 : int(offered.indexOf(selected)));
    }
    ComboZIP->setToolTip(ComboZIP->currentData().toString());
}

bool FrmArhiv::pickTargetDrive() {
    if (!loaded_ || mStartPending_ || switchingKind_ || operationRunning_ || modalDepth_ > 0 ||
        mTargetKind_ != kTargetZip || ComboZIP->currentIndex() >= 0) {
        return false;
    }
    int index = mTargetLocation_.isEmpty() ? -1 : findDrive(mTargetLocation_);
    if (index < 0) {
        const QString stored = s_.settings.get(kArhiv, kTargetZip);
        index = stored.isEmpty() ? -1 : findDrive(stored);
    }
    if (index < 0) {
        return false;
    }
    selectDrive(index);
    return true;
}

void FrmArhiv::followDrives() {
    if (loaded_ && offeredDrives() != listedDrives()) {
        Ura_Timer();
    }
}

void FrmArhiv::selectDrive(int index) {
    {
        const QSignalBlocker block(ComboZIP);
        ComboZIP->setCurrentIndex(index);
    }
    ComboZIP_Click();
}

void FrmArhiv::Option1_Click() {
    HandlerScope handler(this);
    const QScopedValueRollback switching(switchingKind_, true);
    folderPending_ = false;
    navodila_ = navodilaFor(true);
    setText2(navodila_);
    Text1->clear();
    showTargetKind(true);
    mTargetLocation_ = s_.settings.get(kArhiv, kTargetZip);
    if (!mTargetLocation_.isEmpty()) {
        const int index = findDrive(mTargetLocation_);
        if (index >= 0) {
            selectDrive(index);
        } else {
            // The stored drive is not attached: the status speaks of it, not of the previous target's drive.
            ComboZIP->setCurrentIndex(-1);
            mTargetDrive_ = mTargetLocation_;
        }
        Ura_Timer();
    } else {
        ComboZIP->setCurrentIndex(-1);
        mTargetDrive_.clear();
        TextArhiv->clear();
        TextPogon->clear();
    }
    mTargetKind_ = kTargetZip;
    ComboZIP->setFocus();
}

void FrmArhiv::Option2_Click() {
    HandlerScope handler(this);
    const QScopedValueRollback switching(switchingKind_, true);
    navodila_ = navodilaFor(false);
    setText2(navodila_);
    ComboZIP->setCurrentIndex(-1);
    mTargetLocation_ = s_.settings.get(kArhiv, kTargetDisk);
    if (!mTargetLocation_.isEmpty()) {
        Text1->setText(mTargetLocation_);
        if (mTargetLocation_.size() > 1) {
            mTargetDrive_ = s_.drives.driveOf(mTargetLocation_);
        }
        Ura_Timer();
    } else {
        Text1->clear();
        mTargetDrive_.clear();  // no folder, so no drive of the previous target either
        TextArhiv->clear();
        TextPogon->clear();
    }
    showTargetKind(false);
    mTargetKind_ = kTargetDisk;
    Text1->setFocus();
}

void FrmArhiv::ComboZIP_Click() {
    mTargetLocation_ = ComboZIP->currentData().toString();
    mTargetDrive_ = mTargetLocation_;
    Ura_Timer();
}

void FrmArhiv::ComboZIP_GotFocus() {
    Ura->stop();
    // The status timer rests while the list holds the focus; the list still follows the drives.
    drivesWatch_->start(Ura->interval());
}

void FrmArhiv::ComboZIP_LostFocus(const QString& next) {
    HandlerScope handler(this);
    Ura->stop();
    drivesWatch_->stop();
    if (next == QLatin1String("Option2") || next == QLatin1String("Command3")) {
        Ura->start();
        return;
    }
    // A stick plugged in meanwhile is in the list before the choice is checked.
    followDrives();
    if (ComboZIP->currentIndex() < 0) {
        s_.prompts.show(BoxKind::Error, QStringLiteral("Lokacija arhiva"),
                        QStringLiteral("Izberite zunanji pogon!"));
        Ura->start();
        ComboZIP->setFocus();
        return;
    }
    mTargetLocation_ = ComboZIP->currentData().toString();
    mTargetDrive_ = mTargetLocation_;
    Ura_Timer();
    Ura->start();
}

std::optional<QString> FrmArhiv::typedFolder() {
    if (Text1->text().isEmpty()) {
        s_.prompts.show(BoxKind::Error, QStringLiteral("Lokacija arhiva"), QStringLiteral("Vpišite mapo!"));
        Ura->start();
        Text1->setFocus();
        return std::nullopt;
    }
    Text1->setText(withoutSeparatorKeepingRoot(Text1->text()));
    return Text1->text();
}

void FrmArhiv::Text1_GotFocus() {
    Ura->stop();
}

void FrmArhiv::Text1_LostFocus(const QString& next) {
    HandlerScope handler(this);
    // Leaving for the folder button validates nothing yet: the button validates after its dialog, and
    // the focus moving on from the button without using it validates then.
    folderPending_ = next == QLatin1String("CmdDgn");
    if (next == QLatin1String("Option1") || next == QLatin1String("CmdDgn") ||
        next == QLatin1String("Command3")) {
        Ura->start();
        return;
    }
    const std::optional<QString> typed = typedFolder();
    if (!typed) {
        return;
    }
    const QString& folder = *typed;
    const QString title = QStringLiteral("Lokacija");
    const QString wrongName = QStringLiteral("Napačno ime mape ") + folder +
                              QStringLiteral(
                                  "! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb za "
                                  "izbiro mape iz seznama!");
    bool accepted = false;
    if (s_.fs.sameFolder(folder, g_.databaseFolder)) {
        s_.prompts.show(BoxKind::Error, title,
                        QStringLiteral("Arhiviranje v mapo, kjer se nahaja baza podatkov ni dovoljeno!"));
    } else if (s_.fs.sameFolder(folder, g_.workFolder())) {
        s_.prompts.show(BoxKind::Error, title,
                        QStringLiteral("Arhiviranje v delovno mapo programa Arhiv ni dovoljeno!"));
    } else if (s_.fs.folderExists(folder)) {
        accepted = true;
    } else if (s_.prompts.show(BoxKind::Question, title,
                               QStringLiteral("Mapa ") + folder +
                                   QStringLiteral(" ne obstaja! Ali želite ustvariti tako mapo?")) ==
               Answer::Yes) {
        try {
            s_.fs.createFolder(folder);
            accepted = true;
        } catch (const FsError&) {
            s_.prompts.show(BoxKind::Error, title, wrongName);
        }
    }
    if (accepted) {
        mTargetLocation_ = folder;
        mTargetDrive_ = s_.drives.driveOf(folder);
    } else {
        Text1->setFocus();
    }
    Ura_Timer();
    Ura->start();
}

void FrmArhiv::CmdDgn_Click() {
    HandlerScope handler(this);
    folderPending_ = false;
    Ura->stop();
    std::optional<QString> chosen;
    runDialog([&] {
        if (folderChooser) {
            chosen = folderChooser(Text1->text());
        }
    });
    if (chosen) {
        Text1->setText(*chosen);
    }
    Form_Activate();  // the activation that follows the dialog's closing
    processEvents();
    const std::optional<QString> typed = typedFolder();
    if (!typed) {
        return;
    }
    const QString& folder = *typed;
    if (!s_.fs.folderExists(folder)) {
        s_.prompts.show(
            BoxKind::Plain, kAppTitle,
            QStringLiteral("Mapa ") + folder +
                QStringLiteral(" ne obstaja! Vpišite lokacijo na način 'c:\\arhiv' ali pritisnite gumb "
                               "za izbiro mape iz seznama!"));
        Text1->setFocus();
    } else {
        mTargetLocation_ = folder;
        mTargetDrive_ = s_.drives.driveOf(folder);
    }
    Ura_Timer();
    Ura->start();
}

void FrmArhiv::syncFocus() {
    // The window's own focus counts, active or not: a message box or another program taking the focus
    // leaves no field, and a move made while the window is inactive leaves one all the same.
    if (!loaded_ || handlerDepth_ > 0 || syncing_) {
        return;
    }
    syncing_ = true;
    // Each round takes up one move; a handler that moves the focus again leads to one more round. A field
    // that keeps refusing stops the rounds: the focus is back in it.
    for (int round = 0; round < 8; ++round) {
        QWidget* now = focusWidget();
        if (now == nullptr || now == focusHeld_) {
            break;
        }
        QWidget* old = std::exchange(focusHeld_, now);
        const QString next = now->objectName();
        {
            HandlerScope handler(this);
            if (old == ComboZIP) {
                ComboZIP_LostFocus(next);
            } else if (old == Text1) {
                Text1_LostFocus(next);
            } else if (folderPending_ && now != CmdDgn) {
                folderPending_ = false;
                if (now != Text1) {
                    Ura->stop();  // as while the field had the focus: no status pass amid the validation
                    Text1_LostFocus(next);
                }
            }
            if (focusWidget() == now) {
                if (now == ComboZIP) {
                    ComboZIP_GotFocus();
                } else if (now == Text1) {
                    Text1_GotFocus();
                }
            }
        }
    }
    syncing_ = false;
}

bool FrmArhiv::focusReaches(QWidget* control) {
    if (handlerDepth_ > 0) {
        return true;  // worked from code inside a handler: the handler has seen to the focus
    }
    control->setFocus(Qt::OtherFocusReason);
    syncFocus();
    return focusWidget() == control;
}

bool FrmArhiv::uraFollowsFocus() const {
    const QWidget* f = focusWidget();
    const bool inField =
        (f == Text1 && Text1->isVisibleTo(this)) || (f == ComboZIP && ComboZIP->isVisibleTo(this));
    return Ura->isActive() != inField;
}

void FrmArhiv::checkIdle() {
    if (!loaded_ || refused_ || !isVisible() || handlerDepth_ > 0 || modalDepth_ > 0 || syncing_) {
        return;
    }
    if (focusWidget() != focusHeld_ && focusWidget() != nullptr) {
        syncFocus();  // a move not yet reported (the window system reports it in its own time)
    }
    if (!uraFollowsFocus()) {
        ++idleViolations_;
        qWarning("frmArhiv: the timer Ura is %s while the window waits with the focus in %s",
                 Ura->isActive() ? "running" : "stopped",
                 focusWidget() ? qPrintable(focusWidget()->objectName()) : "no control");
        Q_ASSERT_X(false, "FrmArhiv::checkIdle", "Ura does not follow the focus while the window is idle");
    }
}

// ---------------------------------------------------------------- buttons

void FrmArhiv::Text2_Click() {
    setText2(navodila_);
}

void FrmArhiv::runOperation(const std::function<void()>& operation) {
    if (!operation) {
        return;
    }
    const bool outer = !std::exchange(operationRunning_, true);
    struct Done {
        FrmArhiv* w;
        bool outer;
        ~Done() {
            if (outer) {
                w->operationRunning_ = false;
            }
        }
    } done{this, outer};
    operation();
}

void FrmArhiv::Command1_Click() {
    HandlerScope handler(this);
    runOperation(archiveOperation);
}

void FrmArhiv::Command2_Click() {
    HandlerScope handler(this);
    // A key typed in this restore is put back only within it.
    keyTyped_.clear();
    runOperation(restoreOperation);
    keyTyped_.clear();
}

void FrmArhiv::Command4_Click() {
    HandlerScope handler(this);
    runOperation(clearOperation);
}

void FrmArhiv::Command3_Click() {
    if (Ura->isActive()) {
        close();
    }
}

void FrmArhiv::CmdHelp_Click() {
    const QString help = joinPath(g_.programFolder, QStringLiteral("arhiv.html"));
    if (!s_.fs.fileExists(help) || !s_.desktop.openDocument(help)) {
        s_.prompts.show(BoxKind::Error, kAppTitle, QStringLiteral("Ne morem odpreti pomoči ") + help + '!');
    }
}

void FrmArhiv::Image1_Click() {
    HandlerScope handler(this);
    runDialog(aboutBox);
    Form_Activate();  // the activation that follows the dialog's closing
}

// ---------------------------------------------------------------- status and log

namespace {

// A status line too long for its box (a long mount point) shows its beginning; its tool tip has it whole.
void showLine(QLineEdit* line, const QString& text) {
    line->setText(text);
    line->setCursorPosition(0);
    line->setToolTip(text);
}

}  // namespace

void FrmArhiv::showDriveLine(const StatusLine& line) {
    TextPogon->setText(fittedDriveLine(line.text, mTargetDrive_, TextPogon->fontMetrics(),
                                       lineEditTextRect(TextPogon).width()));
    TextPogon->setCursorPosition(0);
    TextPogon->setToolTip(line.text);
    setTextColor(TextPogon, line.color);
}

void FrmArhiv::applyStatus(const StatusLines& lines) {
    showDriveLine(lines.pogon);
    showLine(TextArhiv, lines.arhiv.text);
    setTextColor(TextArhiv, lines.arhiv.color);
    if (lines.baza) {
        showLine(TextBaza, lines.baza->text);
        setTextColor(TextBaza, lines.baza->color);
    }
}

void FrmArhiv::Ura_Timer() {
    // An operation that asks for a pass keeps its hourglass afterwards.
    const bool wasBusy = busy_;
    setBusy(true);
    // The drive list follows the drives. Taking up a stick that came runs the drive choice, and its pass.
    if (loaded_ && !refreshingDrives_) {
        refreshingDrives_ = true;
        updateDriveList(offeredDrives());
        const bool picked = pickTargetDrive();
        refreshingDrives_ = false;
        if (picked) {
            setBusy(wasBusy);
            return;
        }
    }
    applyStatus(computeStatus(s_.drives, s_.fs, s_.locale, g_, mTargetDrive_, mTargetLocation_,
                              s_.clock.now().date(), staleAfterDays(s_.settings)));
    setBusy(wasBusy);
}

void FrmArhiv::WriteLog(const QString& text) {
    ma::writeLog(s_.fs, g_, text);
}

// ---------------------------------------------------------------- the port

void FrmArhiv::showGeslo() {
    if (!gesloDialog) {
        vrniGeslo_ = QStringLiteral("EXIT");
        return;
    }
    runDialog(gesloDialog);
    Form_Activate();  // the activation that follows the dialog's closing
}

std::optional<QString> FrmArhiv::askArchiveKey() {
    if (!kljucDialog) {
        return std::nullopt;
    }
    // Asked again in one run, the key typed before was refused: it is put back to be corrected.
    std::optional<QString> typed;
    runDialog([this, &typed] { typed = kljucDialog(keyTyped_); });
    Form_Activate();  // the activation that follows the dialog's closing
    keyTyped_ = typed.value_or(QString());
    return typed;
}

std::optional<int> FrmArhiv::chooseArchive(const QList<ArchiveChoice>& archives) {
    if (!arhiviDialog) {
        return std::nullopt;
    }
    std::optional<int> choice;
    runDialog([this, &archives, &choice] { choice = arhiviDialog(archives); });
    Form_Activate();  // the activation that follows the dialog's closing
    return choice;
}

void FrmArhiv::setText2(const QString& text) {
    text2_ = text;
    QString shown = text;
    shown.replace(kCrLf, QStringLiteral("\n"));
    Text2->setPlainText(shown);
}

void FrmArhiv::appendText2(const QString& text) {
    setText2(text2_ + text);
}

void FrmArhiv::setTextArhiv(const QString& text) {
    // An operation's step: in black, the colours of the status lines say ready or not.
    showLine(TextArhiv, text);
    setTextColor(TextArhiv, Qt::black);
}

void FrmArhiv::setFocusTo(const QString& controlName) {
    if (auto* w = findChild<QWidget*>(controlName)) {
        w->setFocus();
        syncFocus();  // inside an operation: when the operation's handler returns
    }
}

bool FrmArhiv::uraEnabled() const {
    return Ura->isActive();
}

void FrmArhiv::setUraEnabled(bool enabled) {
    if (enabled) {
        Ura->start();
    } else {
        Ura->stop();
    }
}

void FrmArhiv::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void FrmArhiv::processEvents() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace ma
