/*
 * Builds the modal text screens of the encryption setup (a picture, a bold heading, wrapped
 * paragraphs and a right-aligned row of buttons) and the two functions that show them. Each button
 * stores its index in clicked_ and closes the screen. It rejects only when its text is "Prekliči"
 * and accepts for any other text, so callers check exec()'s result first and read clicked() after.
 * keyPressEvent and showEvent together decide what Enter does: the focused button, else the
 * default one, else nothing. The starting focus is placed once, on the first showing.
 */
#include "dialogs/FrmSifriranje.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/Picture.h"
#include "dialogs/RecoverySheet.h"
#include "shared/FormFont.h"

namespace ma {

namespace {

// Matched against a button's text in the click handler; a button with this text rejects the
// screen, and every other button accepts it.
const QString kPreklici = QStringLiteral("Prekliči");
// The text is read, not skimmed: lines of a comfortable length at every screen size.
constexpr int kTextWidth = 420;

}  // namespace

// Three paragraphs; the constructor joins them into one label with an empty line between each
// pair.
QStringList encryptionIntroduction() {
    return {
        QStringLiteral("Program bo arhive baze podatkov (arhiv.rar in arhivRIP.rar) šifriral s šifrirnim "
                       "ključem. Kdor najde ali odnese zunanji medij z arhivom, brez ključa ne more prebrati "
                       "podatkov pacientov."),
        QStringLiteral(
            "Ključ bo natisnjen na obnovitveni list. Brez lista arhivov ni mogoče obnoviti, ko se "
            "računalnik pokvari. List hranite ločeno od zunanjih medijev z arhivi, nikoli skupaj z "
            "njimi."),
        QStringLiteral(
            "Vsi računalniki ordinacije morajo imeti isti ključ: na prvem računalniku izdelate nov "
            "ključ, na vseh ostalih vpišete ključ z obnovitvenega lista prvega računalnika."),
    };
}

// Two paragraphs, in the same order as askKeySource's first two buttons.
QStringList keySourceExplanation() {
    return {
        QStringLiteral("»Nov ključ« izberite na prvem računalniku ordinacije: program izdela nov ključ in "
                       "natisne njegov obnovitveni list."),
        QStringLiteral("»Ključ z lista« izberite na vseh ostalih računalnikih: vpišete ključ z obnovitvenega "
                       "lista prvega računalnika, da vsi računalniki ordinacije uporabljajo isti ključ."),
    };
}

FrmSifriranje::FrmSifriranje(const QString& heading, const QStringList& paragraphs,
                             const QStringList& buttonTexts, int defaultButton, QWidget* parent)
    : QDialog(parent), defaultButton_(defaultButton) {
    setObjectName(QStringLiteral("frmSifriranje"));
    setWindowTitle(kEncryptionTitle);
    setWindowIcon(appIcon());
    setModal(true);
    setFont(formFont());

    auto* picture = new QLabel(this);
    picture->setPixmap(appPicture(48));
    picture->setAlignment(Qt::AlignTop);

    Label1 = new QLabel(heading, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = formFontBold();
    // The heading is a quarter larger than the bold form font; for example, 8 points becomes 10.
    big.setPointSizeF(big.pointSizeF() * 1.25);
    Label1->setFont(big);

    // A single word-wrapped label holds all paragraphs, so the blank line is what separates them.
    Label2 = new QLabel(paragraphs.join(QStringLiteral("\n\n")), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    // A fixed width makes the wrapping break at kTextWidth instead of letting the label widen to
    // the longest paragraph.
    Label2->setFixedWidth(kTextWidth);

    auto* row = new QHBoxLayout;
    row->addStretch();
    for (qsizetype i = 0; i < buttonTexts.size(); ++i) {
        auto* button = new QPushButton(buttonTexts.at(i), this);
        button->setFont(formFontBold());
        // Enter clicks only the default button, or the button that has the focus (see keyPressEvent).
        button->setAutoDefault(false);
        // With defaultButton at -1 or out of range, no button is marked default.
        button->setDefault(i == defaultButton);
        // The text is captured by value for the Prekliči comparison and the index for clicked();
        // clicked_ is set before the dialog closes, so a "Prekliči" click reports its index rather
        // than -1.
        connect(button, &QPushButton::clicked, this, [this, i, text = buttonTexts.at(i)] {
            clicked_ = int(i);
            if (text == kPreklici) {
                reject();
            } else {
                accept();
            }
        });
        buttons.append(button);
        row->addWidget(button);
    }

    auto* text = new QVBoxLayout;
    text->addWidget(Label1);
    text->addSpacing(8);
    text->addWidget(Label2);
    text->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(text);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addSpacing(16);
    layout->addLayout(row);
    // The dialog takes the layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Enter and Return are always consumed here and never reach QDialog's own handling. The focused
// button is clicked only if it is one of this screen's buttons; otherwise the default button is
// clicked if its index is in range. With -1, Enter does nothing.
void FrmSifriranje::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && buttons.contains(focused)) {
            focused->click();
        } else if (defaultButton_ >= 0 && defaultButton_ < buttons.size()) {
            buttons.at(defaultButton_)->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmSifriranje::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set only on the first showing, so showing the screen again does not move focus
    // the user has already placed.
    if (!shown_) {
        shown_ = true;
        // Without a default the focus starts on no button, so that neither Enter nor Space chooses alone.
        if (defaultButton_ >= 0 && defaultButton_ < buttons.size()) {
            buttons.at(defaultButton_)->setFocus();
        } else {
            // The dialog itself takes the focus, so no button starts focused.
            setFocus();
        }
    }
}

bool showEncryptionIntroduction(QWidget* parent) {
    // Index 0 ("Naprej") is the default, so Enter goes forward; "Prekliči", Esc and the close box
    // reject, which gives false.
    FrmSifriranje screen(kIntroHeading, encryptionIntroduction(), {kNaprej, kPreklici}, 0, parent);
    screen.setObjectName(QStringLiteral("frmSifriranjeUvod"));
    return screen.exec() == QDialog::Accepted;
}

KeySource askKeySource(QWidget* parent) {
    // No default button, so the user has to click or tab to a choice before Enter acts.
    FrmSifriranje screen(kKeySourceHeading, keySourceExplanation(), {kNovKljuc, kKljucZLista, kPreklici}, -1,
                         parent);
    screen.setObjectName(QStringLiteral("frmSifriranjeKljuc"));
    if (screen.exec() != QDialog::Accepted) {
        return KeySource::Cancel;
    }
    // Reaching this line means a button other than "Prekliči" closed the screen: index 0 gives New
    // and index 1 gives FromSheet.
    return screen.clicked() == 0 ? KeySource::New : KeySource::FromSheet;
}

}  // namespace ma
