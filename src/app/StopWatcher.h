// The window's side of a stop from outside (SIGTERM, a logoff, a shutdown): a run under way ends through
// its own error path, a box or dialog that waits for the user is closed as Esc would close it, and the
// window closes once nothing runs any more.
#pragma once

#include <QObject>
#include <functional>

class QTimer;
class QWidget;

namespace ma {

class StopWatcher : public QObject {
    Q_OBJECT
  public:
    // idle: whether no operation is under way (the window's status timer runs).
    StopWatcher(QWidget& window, std::function<bool()> idle);
    // One look at the stop request (the timer does this every fifth of a second, in nested loops too).
    void check();

  private:
    QWidget& window_;
    std::function<bool()> idle_;
    QTimer* timer_;
};

}  // namespace ma
