#include "app/StopWatcher.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include "platform/Platform.h"

namespace ma {

StopWatcher::StopWatcher(QWidget& window, std::function<bool()> idle)
    : QObject(&window), window_(window), idle_(std::move(idle)), timer_(new QTimer(this)) {
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &StopWatcher::check);
    timer_->start();
    // The session is ending (a logoff, a shutdown): a stop like any other. While a run is under way the end
    // of the session waits for it where the system lets it.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& session) {
        requestStop();
        if (!idle_() && session.allowsInteraction()) {
            session.cancel();
        }
    });
}

void StopWatcher::check() {
    if (!stopRequested()) {
        return;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A question then gets its No, a message its OK: the run goes on to its end, which a stop makes
        // short.
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
        return;
    }
    if (idle_()) {
        timer_->stop();
        window_.close();
    }
}

}  // namespace ma
