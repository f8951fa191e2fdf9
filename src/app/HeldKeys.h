// A key held down clicks a button once. The repeats of a held Enter or Space would otherwise click the
// button that has the focus again and again, and those of the Enter that confirms a message box reach the
// window beneath it once the box has closed: a confirmation must never go on to work "Izhod" or start a run.
#pragma once

#include <QObject>

namespace ma {

class HeldKeys : public QObject {
    Q_OBJECT
  public:
    // Installs the one filter on the application (once, however often it is called).
    static void install();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace ma
