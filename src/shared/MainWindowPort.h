// What an operation (archive, restore, clearing) may do to the main window. FrmArhiv implements it over its
// widgets; tests implement it with a recorder, so that an operation runs without any widget.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace ma {

// An archive a restore may be made from, as the list of restore points shows it.
struct ArchiveChoice {
    QString name;  // its file name on the target
    QDateTime made;
    std::int64_t bytes = 0;
    QString where;  // where it lies when not on the target (the off-site store), as the list marks it
};

class MainWindowPort {
  public:
    virtual ~MainWindowPort() = default;

    // The chosen target: kind "ZIP" or "DISK", its location, and the drive it lies on.
    virtual QString targetKind() const = 0;
    virtual QString targetLocation() const = 0;
    virtual QString targetDrive() const = 0;

    // The idle instruction text of Text2.
    virtual QString navodila() const = 0;
    // The hand-over of the restore password dialog: the entered code, or "EXIT".
    virtual QString vrniGeslo() const = 0;
    virtual void setVrniGeslo(const QString& value) = 0;
    // Shows frmGeslo modally; it writes vrniGeslo.
    virtual void showGeslo() = 0;
    // Asks for the key of an encrypted archive, as written on the recovery sheet: the text typed, or nothing
    // when the user cancelled.
    virtual std::optional<QString> askArchiveKey() = 0;
    // Lets the user choose the archive to restore from, newest first (the newest chosen when Enter is
    // pressed): its index, or nothing when the user cancelled.
    virtual std::optional<int> chooseArchive(const QList<ArchiveChoice>& archives) = 0;

    virtual QString text2() const = 0;
    virtual void setText2(const QString& text) = 0;
    virtual void appendText2(const QString& text) = 0;
    virtual void setTextArhiv(const QString& text) = 0;

    // Moves the focus to a control by its name ("Command1", "Text1", "ComboZIP", ...).
    virtual void setFocusTo(const QString& controlName) = 0;

    // The timer Ura, which doubles as the idle flag.
    virtual bool uraEnabled() const = 0;
    virtual void setUraEnabled(bool enabled) = 0;

    // The hourglass while an operation works.
    virtual void setBusy(bool busy) = 0;
    // Lets pending window events run (repaint; user input is held back while an operation runs).
    virtual void processEvents() = 0;
    // One pass of the status monitor.
    virtual void uraTimer() = 0;
    // One line of the operation log.
    virtual void writeLog(const QString& text) = 0;
    // A line of the log that tells a failure or a refusal: the journal of a run without a window marks it
    // so, and the run's notices take it for what happened.
    virtual void writeFailureLog(const QString& text) { writeLog(text); }
};

}  // namespace ma
