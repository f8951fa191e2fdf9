#include "app/HeldKeys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>

namespace ma {

void HeldKeys::install() {
    static HeldKeys* filter = nullptr;
    if (filter == nullptr && QCoreApplication::instance() != nullptr) {
        filter = new HeldKeys;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) {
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
