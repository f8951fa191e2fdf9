// The window's part in an archive run without a window: the stored target, and the log, also printed on
// an error output when one is given. Boxes are the Prompts' business, not the port's.
#pragma once

#include <cstdio>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The syslog priority of a line on the error output, which the journal reads from its start ("<3>"), so
// that journalctl -p err finds the failures.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// One line of text on an error output with its priority, flushed at once.
void printLine(std::FILE* errors, const QString& text, Priority priority);

class HeadlessPort : public MainWindowPort {
  public:
    // `errors` may be nullptr: the log lines then go to the log alone.
    HeadlessPort(FileSystem& fs, const Globals& globals, std::FILE* errors)
        : fs_(fs), globals_(globals), errors_(errors) {}

    QString targetKind() const override { return kind; }
    QString targetLocation() const override { return location; }
    QString targetDrive() const override { return drive; }
    QString navodila() const override { return {}; }
    QString vrniGeslo() const override { return QStringLiteral("EXIT"); }
    void setVrniGeslo(const QString&) override {}
    void showGeslo() override {}
    std::optional<int> chooseArchive(const QList<ArchiveChoice>&) override { return std::nullopt; }
    std::optional<QString> askArchiveKey() override { return std::nullopt; }
    QString text2() const override { return text2_; }
    void setText2(const QString& text) override { text2_ = text; }
    void appendText2(const QString& text) override { text2_ += text; }
    void setTextArhiv(const QString&) override {}
    void setFocusTo(const QString&) override {}
    bool uraEnabled() const override { return ura_; }
    void setUraEnabled(bool enabled) override { ura_ = enabled; }
    void setBusy(bool) override {}
    void processEvents() override {}
    void uraTimer() override {}
    void writeLog(const QString& text) override { writeLog(text, Priority::Info); }
    void writeFailureLog(const QString& text) override { writeLog(text, Priority::Error); }
    void writeLog(const QString& text, Priority priority);

    QString kind;
    QString location;
    QString drive;
    QString lastLine;  // the last line logged

  private:
    FileSystem& fs_;
    const Globals& globals_;
    std::FILE* errors_;
    QString text2_;
    bool ura_ = true;
};

}  // namespace ma
