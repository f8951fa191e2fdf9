#include "app/HeldKeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/Platform.h"

namespace ma {

namespace {

HeldKeys* theFilter = nullptr;

}  // namespace

void HeldKeys::install() {
    if (theFilter == nullptr && QCoreApplication::instance() != nullptr) {
        watchKeyRepeats();
        theFilter = new HeldKeys;
        theFilter->systemSays = systemKeyRepeat;
        theFilter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(theFilter);
    }
}

HeldKeys* HeldKeys::instance() {
    return theFilter;
}

// A key event from the window system reaches its window first (where the system's word on it is taken),
// then the widget with the focus and, while none takes it, that widget's parents.
bool HeldKeys::isRepeat(QObject* watched, const QKeyEvent* key) {
    if (watched->isWindowType()) {
        press_ = key;
        pressTime_ = key->timestamp();
        said_ = systemSays ? systemSays(key->nativeVirtualKey(), true) : std::nullopt;
    }
    if (key == press_ && key->timestamp() == pressTime_ && said_) {
        return *said_;
    }
    return key->isAutoRepeat();
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event == corrected_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
        // Qt sends a release before each press it takes for a repeat. Where the system says that press is a
        // new one, the key was in fact released before (unseen by Qt): this release is not one.
        return key->isAutoRepeat() && watched->isWindowType() && systemSays &&
               systemSays(key->nativeVirtualKey(), false) == false;
    }
    const bool repeat = isRepeat(watched, key);
    if (!repeat && key->isAutoRepeat()) {
        // A new press that Qt marked as a repeat goes on as the press it is.
        QKeyEvent press(QEvent::KeyPress, key->key(), key->modifiers(), key->nativeScanCode(),
                        key->nativeVirtualKey(), key->nativeModifiers(), key->text(), false, key->count());
        // Only this event passes unlooked at: the press may start a run whose boxes take keys of their own.
        const QEvent* outer = corrected_;
        corrected_ = &press;
        QCoreApplication::sendEvent(watched, &press);
        corrected_ = outer;
        key->setAccepted(press.isAccepted());
        return true;
    }
    if (!repeat) {
        return false;
    }
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;  // a repeat never confirms, clicks or submits anything
        case Qt::Key_Space:
            return qobject_cast<QAbstractButton*>(watched) != nullptr;
        default:
            return false;
    }
}

}  // namespace ma
