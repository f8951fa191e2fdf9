/*
 * Gives forms a scalable sans-serif face at the design's 8.25 points, and gives code a monospace
 * face. It also checks that every caption fits its control and shrinks the window's fonts when one
 * does not. measureCaptions walks a window's own widgets and records, for each caption of a label,
 * push or radio button, group box or read-only line edit, the width and height it needs against
 * the room its control gives. The captions include any recorded with setDesignCaptions.
 * fitCaptions repeats that measurement, scales every font of the window by the worst ratio it
 * finds, and measures again until everything fits or the floor size is reached.
 */
#include "shared/FormFont.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ma {

namespace {

constexpr double kDesignPoints = 8.25;
// fitCaptions stops shrinking once the window's own font would go below this.
constexpr double kSmallestPoints = 6.0;
// The dynamic property that setDesignCaptions writes and captionsOf reads: other texts a control
// may show, each measured as well as the current one.
const char* const kDesignCaptions = "designCaptions";
// QLineEdit keeps this many pixels free on either side of its text.
constexpr int kLineEditMargin = 2;

// Scalable faces drawn with the metrics of the design's sans serif, best first: the TrueType face of the
// design's own "MS Sans Serif" that every Windows has (that name itself is a bitmap face of a few sizes,
// never asked for), then Liberation Sans (carried by the Windows build for a system that lacks it) and its
// likes.
QString chosenFamily() {
    // Looked up once, on the first call; every later form font reuses the same answer.
    static const QString family = [] {
        const QStringList available = QFontDatabase::families();
        for (const char* name : {"Microsoft Sans Serif", "Liberation Sans", "Arimo", "Arial", "Helvetica"}) {
            if (available.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                return QString::fromLatin1(name);
            }
        }
        // Empty when none is installed, and formFont then takes the system's general font.
        return QString();
    }();
    return family;
}

// The shown text first, then each design caption not already in the list. Example: shown "Start"
// with design captions {"Start", "Stop"} gives {"Start", "Stop"}.
QStringList captionsOf(const QWidget* w, const QString& shown) {
    QStringList texts;
    if (!shown.isEmpty()) {
        texts.append(shown);
    }
    for (const QString& t : w->property(kDesignCaptions).toStringList()) {
        if (!texts.contains(t)) {
            texts.append(t);
        }
    }
    return texts;
}

// A mnemonic's ampersand is not drawn.
QString drawn(const QString& caption) {
    QString text = caption;
    // "&&" is parked as \x01 so that the lone '&' removal below leaves it, and it then comes back
    // as one drawn '&'. Example: "Save && &Close" becomes "Save & Close".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

void measureLabel(const QLabel* label, QList<CaptionFit>& out) {
    // Rich text and pictures are not measured as plain captions.
    if (label->textFormat() == Qt::RichText || !label->pixmap().isNull()) {
        return;
    }
    const QFontMetrics fm(label->font());
    const QRect room =
        label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    for (const QString& text : captionsOf(label, label->text())) {
        CaptionFit fit{label, text, 0, room.width(), 0, room.height()};
        // A wrapped label is laid out at the room's width with an almost unbounded height, so its
        // width is the widest wrapped line and its height is what the wrapping needs.
        if (label->wordWrap()) {
            const QRect need = fm.boundingRect(QRect(0, 0, room.width(), std::numeric_limits<int>::max() / 2),
                                               Qt::TextWordWrap | int(label->alignment()), text);
            fit.needWidth = need.width();
            fit.needHeight = need.height();
        } else {
            fit.needWidth = fm.horizontalAdvance(text);
            fit.needHeight = fm.height();
        }
        out.append(fit);
    }
}

void measureButton(const QAbstractButton* button, QList<CaptionFit>& out) {
    QStyleOptionButton opt;
    opt.initFrom(button);
    opt.rect = button->rect();
    QStyle::SubElement contents = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QRadioButton*>(button)) {
        contents = QStyle::SE_RadioButtonContents;
    } else if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        // The style may give a default or auto-default button a different contents rectangle, so
        // the option carries that feature before the room is asked for.
        if (push->autoDefault() || push->isDefault()) {
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        }
    } else {
        return;  // tool buttons show icons
    }
    const QRect room = button->style()->subElementRect(contents, &opt, button);
    const QFontMetrics fm(button->font());
    for (const QString& text : captionsOf(button, button->text())) {
        out.append(
            {button, text, fm.horizontalAdvance(drawn(text)), room.width(), fm.height(), room.height()});
    }
}

void measureGroupBox(const QGroupBox* box, QList<CaptionFit>& out) {
    if (box->title().isEmpty()) {
        return;
    }
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.text = box->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    const QRect label =
        box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
    const QFontMetrics fm(box->font());
    // The style places the title from its own width; it must end inside the frame.
    out.append({box, box->title(), label.left() + fm.horizontalAdvance(drawn(box->title())), box->width(),
                fm.height(), std::max(label.height(), fm.height())});
}

void measureLineEdit(const QLineEdit* edit, QList<CaptionFit>& out) {
    if (!edit->isReadOnly()) {
        return;  // a field the user types into scrolls; only display lines have captions
    }
    // The same text rectangle lineEditTextRect gives any caller.
    const QRect room = lineEditTextRect(edit);
    const QFontMetrics fm(edit->font());
    for (const QString& text : captionsOf(edit, edit->text())) {
        out.append({edit, text, fm.horizontalAdvance(text), room.width(), fm.height(), room.height()});
    }
}

}  // namespace

QRect lineEditTextRect(const QLineEdit* edit) {
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    // With no frame, the style is asked for the contents with a zero-width frame.
    panel.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    // The style's contents rectangle, less the edit's own text margins, less the two pixels
    // QLineEdit keeps on each side.
    return edit->style()
        ->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
        .marginsRemoved(edit->textMargins())
        .adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

QFont formFont() {
    const QString family = chosenFamily();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(kDesignPoints);
    font.setBold(false);
    return font;
}

QFont formFontBold() {
    QFont font = formFont();
    font.setBold(true);
    return font;
}

void useFormFontInBoxes() {
    // Applies only to widgets of class QMessageBox, so message boxes match the forms.
    QApplication::setFont(formFont(), "QMessageBox");
}

QFont monospaceFont(double points) {
    // The same once-only lookup as chosenFamily, over fixed-pitch faces; empty falls back to the
    // system's fixed font.
    static const QString family = [] {
        const QStringList available = QFontDatabase::families();
        for (const char* name :
             {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Consolas", "Courier New"}) {
            if (available.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                return QString::fromLatin1(name);
            }
        }
        return QString();
    }();
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    return font;
}

void setDesignCaptions(QWidget* control, const QStringList& texts) {
    control->setProperty(kDesignCaptions, texts);
}

QList<CaptionFit> measureCaptions(const QWidget* form) {
    QList<CaptionFit> fits;
    // findChildren is recursive, so nested controls are measured too.
    for (const QWidget* w : form->findChildren<QWidget*>()) {
        if (w->window() != form) {
            continue;  // pop-up lists and other windows of their own
        }
        // One measurement per widget, tried in this order; other widget kinds are not measured.
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            measureLabel(label, fits);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            measureButton(button, fits);
        } else if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            measureGroupBox(box, fits);
        } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            measureLineEdit(edit, fits);
        }
    }
    return fits;
}

double fitCaptions(QWidget* form) {
    double applied = 1.0;
    // Shrinking changes every size, so each round measures again; sixteen rounds at most.
    for (int round = 0; round < 16; ++round) {
        double ratio = 1.0;
        for (const CaptionFit& fit : measureCaptions(form)) {
            // ratio becomes the smallest room-to-need ratio among captions that overflow, so the
            // tightest one decides the step.
            if (fit.needWidth > fit.roomWidth && fit.needWidth > 0) {
                ratio = std::min(ratio, double(fit.roomWidth) / fit.needWidth);
            }
            if (fit.needHeight > fit.roomHeight && fit.needHeight > 0) {
                ratio = std::min(ratio, double(fit.roomHeight) / fit.needHeight);
            }
        }
        if (ratio >= 1.0) {
            break;
        }
        // Every font of the window shrinks alike, in quarter points, so that its proportions stay.
        const double base = form->font().pointSizeF();
        // Rounded down to a quarter point. Example: base 8.25 with ratio 0.9 gives floor(29.7) / 4
        // = 7.25.
        double target = std::floor(base * ratio * 4.0) / 4.0;
        if (target >= base) {
            // For a base that is not a whole quarter point, rounding can leave it unchanged; each
            // round must shrink by at least a quarter point.
            target = base - 0.25;
        }
        // Once the floor is reached the target is no smaller than the base and the loop ends.
        target = std::max(target, kSmallestPoints);
        if (target >= base) {
            break;  // as small as it may be
        }
        const double factor = target / base;
        // All fonts are read before any is set. A new font on a parent can reach children that
        // take theirs from it, and reading first scales each widget from its size before this
        // round.
        QList<std::pair<QWidget*, QFont>> fonts{{form, form->font()}};
        for (QWidget* w : form->findChildren<QWidget*>()) {
            fonts.append({w, w->font()});
        }
        for (auto& [w, font] : fonts) {
            // Widgets with larger or smaller fonts keep their proportion, and nothing goes below
            // one point.
            font.setPointSizeF(std::max(1.0, font.pointSizeF() * factor));
            w->setFont(font);
        }
        applied *= factor;
    }
    // The product of every round's factors. Example: 8.25 points shrunk to 7.25 in one round
    // returns about 0.879; 1.0 means nothing changed.
    return applied;
}

}  // namespace ma
