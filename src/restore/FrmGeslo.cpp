#include "restore/FrmGeslo.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "shared/FormFont.h"

namespace ma {

namespace {

const QString kTitle = QStringLiteral("Obnavljanje");
const QString kExit = QStringLiteral("EXIT");
constexpr int kClientWidth = 4785;
constexpr int kClientHeight = 1005;
constexpr int kMaxDigits = 6;

bool isDigit(const QString& text) {
    return text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

}  // namespace

FrmGeslo::FrmGeslo(Services& services, const Globals& globals, MainWindowPort& port, QWidget* parent)
    : QDialog(parent), services_(services), globals_(globals), port_(port) {
    setObjectName(QStringLiteral("frmGeslo"));
    setWindowTitle(QStringLiteral("Obnavljanje - varnostno geslo"));
    setModal(true);
    setFont(formFont());

    Label1 = new QLabel(QStringLiteral("Vpišite geslo za instalacijo Medikanta:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTwipGeometry(Label1, 120, 120, 2892, 252);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(kMaxDigits);
    Text1->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), Text1));
    Text1->setContextMenuPolicy(Qt::NoContextMenu);
    Text1->setDragEnabled(false);
    Text1->setAcceptDrops(false);
    QPalette palette = Text1->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 192));
    Text1->setPalette(palette);
    Text1->installEventFilter(this);
    setTwipGeometry(Text1, 3360, 120, 1332, 288);

    Command2 = new QPushButton(QStringLiteral("Prekliči"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipGeometry(Command2, 3360, 600, 1332, 252);

    Command1 = new QPushButton(QStringLiteral("Potrdi"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipGeometry(Command1, 1800, 600, 1332, 252);

    // Neither button is the default or the cancel button (no auto-default either, which would make one the
    // default while the entry has the focus); a focused button takes Space, and Enter (see keyPressEvent).
    for (QPushButton* button : {Command1, Command2}) {
        button->setFont(formFontBold());
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(Text1, Command2);
    setTabOrder(Command2, Command1);

    connect(Text1, &QLineEdit::textChanged, this, [this] { Text1_Change(); });
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, this, [this] { Command2_Click(); });

    // Load.
    const double tx = services_.screen.twipsPerPixelX();
    const double ty = services_.screen.twipsPerPixelY();
    resize(qRound(kClientWidth / tx), qRound(kClientHeight / ty));
    ScaleFormControls(this, globals_.scaleX, globals_.scaleY);
    applyTwipGeometry(this, tx, ty);
    fitCaptions(this);
    Text1->clear();
    // Nothing an earlier showing handed over can be taken for this one's answer.
    port_.setVrniGeslo(QString());
}

void FrmGeslo::showEvent(QShowEvent* event) {
    activated_ = false;
    port_.setVrniGeslo(QString());
    QDialog::showEvent(event);
}

// Every activation gives the dialog its scaled design size. The rest of the activation runs once per
// showing: a message box of this dialog, or another program's window, taking the activation and giving it
// back does not empty the entry (so it keeps its digits when the closing question is answered No).
bool FrmGeslo::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate) {
        sizeForm(this, kDesignWidth, kDesignHeight, globals_.scaleX, globals_.scaleY,
                 services_.screen.twipsPerPixelX(), services_.screen.twipsPerPixelY());
        if (!activated_) {
            activated_ = true;
            Form_Activate();
        }
    }
    return handled;
}

// The first activation of a showing: centred on the screen, an empty entry with the focus.
void FrmGeslo::Form_Activate() {
    const int screenWidth = qRound(services_.screen.widthTwips() / services_.screen.twipsPerPixelX());
    const int screenHeight = qRound(services_.screen.heightTwips() / services_.screen.twipsPerPixelY());
    const QSize outer = frameGeometry().size();
    move(std::max(0, (screenWidth - outer.width()) / 2), std::max(0, (screenHeight - outer.height()) / 2));
    Text1->clear();
    Text1->setFocus(Qt::ActiveWindowFocusReason);
}

// Only the digits and Backspace reach the entry; keys that type nothing (arrows, Tab, Delete) keep their
// usual meaning. Nothing is pasted, by key or by the middle mouse button.
bool FrmGeslo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)) {
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    }
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            return true;
        }
        switch (key->key()) {
            case Qt::Key_Backspace:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Delete:
                return false;
            default:
                break;
        }
        if (isDigit(key->text()) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            return false;
        }
        return !key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    }
    return QDialog::eventFilter(watched, event);
}

// Enter clicks the focused button and nothing else; Esc has no meaning.
void FrmGeslo::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* button = qobject_cast<QPushButton*>(focusWidget());
                button && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                button->click();
            }
            event->accept();
            return;
        case Qt::Key_Escape:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void FrmGeslo::Text1_Change() {
    if (Text1->text().size() == kMaxDigits) {
        Command1->setFocus(Qt::OtherFocusReason);
    }
}

void FrmGeslo::Command1_Click() {
    port_.setVrniGeslo(Text1->text());
    confirming_ = true;
    close();
    confirming_ = false;
}

void FrmGeslo::Command2_Click() {
    close();
}

// A code is handed over only by "Potrdi". Any other closing ("Prekliči", the close box, the system's close
// command), and "Potrdi" with an empty entry, asks whether to abandon the restore; Yes hands back "EXIT".
void FrmGeslo::closeEvent(QCloseEvent* event) {
    const QString entry = Text1->text();
    if (!confirming_ || entry.isEmpty() || port_.vrniGeslo() != entry) {
        const Answer answer = services_.prompts.show(
            BoxKind::Question, kTitle, QStringLiteral("Ali res želite prekiniti obnavljanje podatkov?"));
        if (answer != Answer::Yes) {
            event->ignore();
            Text1->setFocus(Qt::OtherFocusReason);
            return;
        }
        port_.setVrniGeslo(kExit);
    }
    QDialog::closeEvent(event);
}

}  // namespace ma
