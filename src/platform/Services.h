// The real services that every system has alike: the ones made of Qt, and the declarations that each system
// implements in its own file (InstanceLock, systemRandomBytes, ChildJob).
#pragma once

#include <cstdint>

#include "platform/Platform.h"

class QProcess;

namespace ma {

// Runs a child without a shell; while it runs the window repaints but takes no input.
class QtProcessRunner : public ProcessRunner {
  public:
    int run(const Command& command) override;
};

// QMessageBox with the Slovene standard buttons.
class QtPrompts : public Prompts {
  public:
    Answer show(BoxKind kind, const QString& title, const QString& text) override;
};

class SystemClock : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// The Slovene forms of a Slovene practice's system: 16.03.2011, 14:05:09, 12,3.
class SloveneLocaleFormat : public LocaleFormat {
  public:
    QString shortDate(const QDate& date) const override;
    QString longTime(const QTime& time) const override;
    QString generalDateTime(const QDateTime& dateTime) const override;
    QString oneDecimal(double value) const override;
};

class QtScreen : public Screen {
  public:
    double twipsPerPixelX() const override;
    double twipsPerPixelY() const override;
    double widthTwips() const override;
    double heightTwips() const override;
};

class QtDesktop : public Desktop {
  public:
    bool openDocument(const QString& path) override;
    bool startProgram(const QString& path) override;
};

// The system's event log (see EventLog).
class SystemEventLog : public EventLog {
  public:
    bool report(EventKind kind, int eventId, const QString& text) override;
};

// Held for the life of the process, so that one program folder is served by one running utility. The
// system lets go of it when the process ends, however it ends: a killed process leaves nothing that blocks.
class InstanceLock {
  public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    // Takes the lock on the file, creating it when missing (never through a link). False when another
    // process holds it; throws FsError when the file cannot be opened.
    bool acquire(const QString& path);

  private:
    std::intptr_t handle_ = -1;  // a file descriptor, or on Windows a file HANDLE
};

// count bytes from the system's cryptographically secure source of randomness (getrandom on Linux,
// BCryptGenRandom on Windows). Throws FsError when the system cannot give them.
QByteArray systemRandomBytes(int count);

// Loads Qt's own Slovene translation for the texts Qt itself shows (context menus of text fields and such).
void loadSloveneTranslation();

// Chooses, before the application is made, the font engine that draws the windows. On Windows it is Qt's
// FreeType engine, the rasterizer and metrics of Linux, where the captions are measured: the system's GDI
// engine measures a glyph's room from its smoothed outline but draws it unsmoothed where the system does not
// smooth fonts (Wine; a remote desktop session), and a narrow glyph ("I", "!" of Liberation Sans at 11
// pixels) falls outside its room and is not drawn. A platform the caller chose (QT_QPA_PLATFORM) is left as
// it is.
void chooseFontEngine();

// Registers the fonts a self-contained build carries (the design's sans serif), and makes that face the
// application's when the system lacks the one Qt asked it for (Wine has no sans serif of its own).
void loadBundledFonts();

// What a child of the process runner needs from the system beyond QProcess. On Windows: no console window,
// and a job object that ends the child when the utility ends, however it ends. Made before the child
// starts; adopt() after it has started (false: the child could not be taken in, and must be ended).
// The input (a secret: the archive key) reaches the child on its standard input through a channel that no
// other process can open: on Linux a socket, which /proc/<pid>/fd/0 does not let anyone open (a pipe there
// would hand its reader the key); on Windows an anonymous pipe, which has no name to open.
class ChildJob {
  public:
    ChildJob(QProcess& process, const QByteArray& input);
    ~ChildJob();
    ChildJob(const ChildJob&) = delete;
    ChildJob& operator=(const ChildJob&) = delete;
    bool adopt();
    // Writes the input and closes the channel behind it; false when the child did not take it.
    bool giveInput();

  private:
    QProcess& process_;
    QByteArray input_;
    void* started_ = nullptr;  // on Windows: what CreateProcessW returned for the child
    int ours_ = -1;            // on Linux: the utility's end of the input socket
    int childs_ = -1;          // on Linux: the child's end, its standard input once it runs
};

}  // namespace ma
