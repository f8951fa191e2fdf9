// Watches an archive run through the window's port and the boxes it shows, for the run's notices: its log
// lines, and what happened (its first failure line, or the first error box of a failure that logs none).
#pragma once

#include <QStringList>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"

namespace ma {

class RunWatch : public MainWindowPort, public Prompts {
  public:
    RunWatch(MainWindowPort& port, Prompts& prompts) : port_(port), prompts_(prompts) {}

    // The same services with the watch's boxes.
    Services around(const Services& services) {
        return Services{
            services.settings,     services.drives, services.fs,     services.processes, *this,
            services.clock,        services.locale, services.screen, services.registry,  services.desktop,
            services.programFolder};
    }

    // A failure told without a log line (a refusal before the run): what happened, unless something was.
    void noteFailure(const QString& text) {
        if (firstFailure_.isEmpty()) {
            firstFailure_ = text;
        }
    }
    QString whatHappened() const { return !firstFailure_.isEmpty() ? firstFailure_ : firstErrorBox_; }
    const QStringList& lines() const { return lines_; }

    // Prompts
    Answer show(BoxKind kind, const QString& title, const QString& text) override {
        if (kind == BoxKind::Error && firstErrorBox_.isEmpty()) {
            firstErrorBox_ = text;
        }
        return prompts_.show(kind, title, text);
    }

    // MainWindowPort: everything goes on to the window's port.
    QString targetKind() const override { return port_.targetKind(); }
    QString targetLocation() const override { return port_.targetLocation(); }
    QString targetDrive() const override { return port_.targetDrive(); }
    QString navodila() const override { return port_.navodila(); }
    QString vrniGeslo() const override { return port_.vrniGeslo(); }
    void setVrniGeslo(const QString& value) override { port_.setVrniGeslo(value); }
    void showGeslo() override { port_.showGeslo(); }
    std::optional<QString> askArchiveKey() override { return port_.askArchiveKey(); }
    std::optional<int> chooseArchive(const QList<ArchiveChoice>& archives) override {
        return port_.chooseArchive(archives);
    }
    QString text2() const override { return port_.text2(); }
    void setText2(const QString& text) override { port_.setText2(text); }
    void appendText2(const QString& text) override { port_.appendText2(text); }
    void setTextArhiv(const QString& text) override { port_.setTextArhiv(text); }
    void setFocusTo(const QString& controlName) override { port_.setFocusTo(controlName); }
    bool uraEnabled() const override { return port_.uraEnabled(); }
    void setUraEnabled(bool enabled) override { port_.setUraEnabled(enabled); }
    void setBusy(bool busy) override { port_.setBusy(busy); }
    void processEvents() override { port_.processEvents(); }
    void uraTimer() override { port_.uraTimer(); }
    void writeLog(const QString& text) override {
        lines_.append(text);
        port_.writeLog(text);
    }
    void writeFailureLog(const QString& text) override {
        lines_.append(text);
        noteFailure(text);
        port_.writeFailureLog(text);
    }

  private:
    MainWindowPort& port_;
    Prompts& prompts_;
    QStringList lines_;
    QString firstFailure_;
    QString firstErrorBox_;
};

}  // namespace ma
