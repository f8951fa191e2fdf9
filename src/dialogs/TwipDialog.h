// A dialog laid out in twips: scaled once when loaded, sized on every activation, centred on the screen.
#pragma once

#include <QDialog>

#include "platform/Platform.h"
#include "shared/MdlSkupni.h"

namespace ma {

class TwipDialog : public QDialog {
    Q_OBJECT
  public:
    // designWidth, designHeight: the outer size at design, in twips.
    TwipDialog(Services& services, const Globals& globals, int designWidth, int designHeight,
               QWidget* parent = nullptr);

  protected:
    // Once every control has its twip geometry: scales the controls, places them and sizes the window.
    void scaleAndPlace();
    void sizeToDesign();
    // Once every caption is in place: the dialog's font made smaller where a caption would not fit.
    void fitFont();
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    Services& services_;
    const Globals& globals_;

  private:
    int designWidth_;
    int designHeight_;
    bool centred_ = false;
};

}  // namespace ma
