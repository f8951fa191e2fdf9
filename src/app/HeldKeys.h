// A key held down clicks a button once. The repeats of a held Enter or Space would otherwise click the
// button that has the focus again and again, and those of the Enter that confirms a message box reach the
// window beneath it once the box has closed: a confirmation must never go on to work "Izhod" or start a run.
// And one press is one press: a press is taken for a repeat only where the system says so. Qt on Windows
// keeps its own record of the keys held, which a release it never saw (it went to a box that was already
// gone) leaves behind: the next press of that key would be marked a repeat, and the next box would need its
// Enter twice.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace ma {

class HeldKeys : public QObject {
    Q_OBJECT
  public:
    // Installs the one filter on the application (once, however often it is called).
    static void install();
    // The filter installed (null before install()).
    static HeldKeys* instance();

    // What the system says of a press (see systemKeyRepeat): replaced by tests.
    std::function<std::optional<bool>(std::uint32_t nativeVirtualKey, bool take)> systemSays;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool isRepeat(QObject* watched, const QKeyEvent* key);

    // The press being delivered (to its window first, then to the widget with the focus and its parents) and
    // what the system said of it when it reached its window.
    const QKeyEvent* press_ = nullptr;
    std::uint64_t pressTime_ = 0;
    std::optional<bool> said_;
    // The press sent on in the place of one that Qt took for a repeat.
    const QEvent* corrected_ = nullptr;
};

}  // namespace ma
