#include "dialogs/FrmKljuc.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

#include "dialogs/Picture.h"
#include "shared/ArchiveKey.h"
#include "shared/FormFont.h"

namespace ma {

namespace {

// At most this many characters: a key with a blank or two around each symbol.
constexpr int kMaxLength = 96;

// Shows what is typed in capitals, as the sheet writes the key; accepts everything (the caller reads it).
class CapitalsValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

FrmKljuc::FrmKljuc(Services& services, const Globals& globals, const QString& title, const QString& prompt,
                   QWidget* parent)
    : TwipDialog(services, globals, kDesignWidth, kDesignHeight, parent) {
    setObjectName(QStringLiteral("frmKljuc"));
    setWindowTitle(title);
    setWindowIcon(appIcon());

    Label1 = new QLabel(prompt, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTwipGeometry(Label1, 120, 120, 5100, 252);

    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMaxLength(kMaxLength);
    Text1->setValidator(new CapitalsValidator(Text1));
    Text1->setFont(monospaceFont(10));
    QPalette palette = Text1->palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 192));
    Text1->setPalette(palette);
    setTwipGeometry(Text1, 120, 480, 5100, 360);

    Command1 = new QPushButton(QStringLiteral("Potrdi"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipGeometry(Command1, 2400, 1020, 1332, 252);
    Command2 = new QPushButton(QStringLiteral("Prekliči"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipGeometry(Command2, 3888, 1020, 1332, 252);
    for (QPushButton* button : {Command1, Command2}) {
        button->setFont(formFontBold());
    }
    // Enter confirms wherever the focus is, except on "Prekliči", which Enter then clicks; Esc cancels.
    Command1->setDefault(true);
    Command2->setAutoDefault(true);
    setTabOrder(Text1, Command1);
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    scaleAndPlace();
    fitFont();
}

QString FrmKljuc::entry() const {
    return Text1->text();
}

void FrmKljuc::setEntry(const QString& text, int cursor) {
    Text1->setText(text);
    cursor_ = cursor;
    Text1->setCursorPosition(cursor < 0 ? int(Text1->text().size()) : cursor);
}

// The first activation of a showing puts the focus into the entry, where the correcting of what was typed
// before begins (after it, when nothing is to be corrected).
bool FrmKljuc::event(QEvent* event) {
    const bool handled = TwipDialog::event(event);
    if (event->type() == QEvent::WindowActivate && !focused_) {
        focused_ = true;
        Text1->setFocus(Qt::ActiveWindowFocusReason);
        Text1->setCursorPosition(cursor_ < 0 ? int(Text1->text().size()) : cursor_);
    }
    return handled;
}

int keyCorrectionCursor(const QString& typed) {
    return archiveKeyFirstWrongGroup(typed).value_or(int(typed.size()));
}

std::optional<QString> askKeyText(QWidget* parent, Services& services, const Globals& globals,
                                  const QString& title, const QString& prompt, const QString& previous,
                                  int cursor) {
    FrmKljuc dialog(services, globals, title, prompt, parent);
    dialog.setEntry(previous, cursor);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.entry();
}

std::optional<QString> askArchiveKey(QWidget* parent, Services& services, const Globals& globals,
                                     const QString& previous) {
    return askKeyText(parent, services, globals, kKljucTitle, kKljucPrompt, previous,
                      keyCorrectionCursor(previous));
}

}  // namespace ma
