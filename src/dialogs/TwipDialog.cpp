/*
 * Is a modal base dialog whose controls are laid out in twips. scaleAndPlace scales and places the
 * controls, then sizes the window. changeEvent sizes the window again on each activation, and
 * showEvent centres it on its screen at the first show only.
 */
#include "dialogs/TwipDialog.h"

#include <QEvent>
#include <QScreen>

#include "shared/FormFont.h"

namespace ma {

TwipDialog::TwipDialog(Services& services, const Globals& globals, int designWidth, int designHeight,
                       QWidget* parent)
    : QDialog(parent),
      services_(services),
      globals_(globals),
      designWidth_(designWidth),
      designHeight_(designHeight) {
    setModal(true);
    setFont(formFont());
}

void TwipDialog::scaleAndPlace() {
    ScaleFormControls(this, globals_.scaleX, globals_.scaleY);
    applyTwipGeometry(this, services_.screen.twipsPerPixelX(), services_.screen.twipsPerPixelY());
    sizeToDesign();
}

void TwipDialog::fitFont() {
    fitCaptions(this);
}

void TwipDialog::sizeToDesign() {
    sizeForm(this, designWidth_, designHeight_, globals_.scaleX, globals_.scaleY,
             services_.screen.twipsPerPixelX(), services_.screen.twipsPerPixelY());
}

void TwipDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The dialog is resized only when it becomes the active window, not when it loses activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        sizeToDesign();
    }
}

void TwipDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The frame geometry includes the title bar, so the whole window is centred.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
}

}  // namespace ma
