// The main window: start-up, activation, the choice of target, the status monitor and the log.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "app/StatusMonitor.h"
#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;

namespace ma {

// The message boxes of the main window and of everything it runs: the window learns when one opens and
// closes, so that getting the activation back from a box is not taken for an activation of its own.
class WindowPrompts : public Prompts {
  public:
    WindowPrompts(Prompts& real, std::function<void(bool open)> around)
        : real_(real), around_(std::move(around)) {}
    Answer show(BoxKind kind, const QString& title, const QString& text) override;

  private:
    Prompts& real_;
    std::function<void(bool)> around_;
};

class FrmArhiv : public QWidget, public MainWindowPort {
    Q_OBJECT
  public:
    // Design sizes in twips.
    static constexpr int kDesignWidth = 7944;
    static constexpr int kDesignHeight = 4512;

    explicit FrmArhiv(Services& services, QWidget* parent = nullptr);
    ~FrmArhiv() override;

    // The load: start-up in its steps. False when start-up refused the start and closed the window.
    bool Form_Load();
    // Runs at each activation of the window.
    void Form_Activate();

    // Handlers of the controls (the names of the old window, so that each rule has one place).
    void Option1_Click();
    void Option2_Click();
    void ComboZIP_Click();
    void ComboZIP_GotFocus();
    void ComboZIP_LostFocus(const QString& next);
    void Text1_GotFocus();
    void Text1_LostFocus(const QString& next);
    void CmdDgn_Click();
    void Text2_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void CmdHelp_Click();
    void Image1_Click();
    void Ura_Timer();
    // Appends one line to the operation log; throws FsError when it cannot.
    void WriteLog(const QString& text);

    // The dialogs the window opens. Each can be replaced (tests); by default they are the real ones.
    // The folder chooser returns the confirmed folder, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& text1)> folderChooser;
    std::function<void()> aboutBox;
    std::function<void()> gesloDialog;
    // The key dialog of the restore (a test may put its own in place): what was typed before, put back for
    // correcting, is handed in.
    std::function<std::optional<QString>(const QString& previous)> kljucDialog;
    // The restore's list of restore points: the chosen index, or nothing when cancelled.
    std::function<std::optional<int>(const QList<ArchiveChoice>& archives)> arhiviDialog;
    // The operations of the buttons "Arhiviraj", "Obnovi" and "Počisti".
    std::function<void()> archiveOperation;
    std::function<void()> restoreOperation;
    std::function<void()> clearOperation;

    // State for tests and the operations.
    const Globals& globals() const { return g_; }
    bool startPending() const { return mStartPending_; }
    bool refused() const { return refused_; }
    // The full caption of Label3 (the label shows a long folder shortened in its middle).
    QString label3Caption() const { return label3Caption_; }

    // While the window waits for the user, the timer runs exactly when neither field holds the focus.
    bool uraFollowsFocus() const;
    // How often the window was found waiting with the timer in the wrong state (checked whenever the
    // event loop is about to wait; a debug build stops there).
    int idleViolations() const { return idleViolations_; }
    // The check itself: counts (and in a debug build stops at) a waiting window whose timer does not follow
    // the focus. Runs whenever the event loop is about to wait; tests run it after their steps.
    void checkIdle();
    // How many activations have run their steps.
    int activations() const { return activations_; }

    // MainWindowPort
    QString targetKind() const override { return mTargetKind_; }
    QString targetLocation() const override { return mTargetLocation_; }
    QString targetDrive() const override { return mTargetDrive_; }
    QString navodila() const override { return navodila_; }
    QString vrniGeslo() const override { return vrniGeslo_; }
    void setVrniGeslo(const QString& value) override { vrniGeslo_ = value; }
    void showGeslo() override;
    std::optional<QString> askArchiveKey() override;
    std::optional<int> chooseArchive(const QList<ArchiveChoice>& archives) override;
    QString text2() const override { return text2_; }
    void setText2(const QString& text) override;
    void appendText2(const QString& text) override;
    void setTextArhiv(const QString& text) override;
    void setFocusTo(const QString& controlName) override;
    bool uraEnabled() const override;
    void setUraEnabled(bool enabled) override;
    void setBusy(bool busy) override;
    void processEvents() override;
    void uraTimer() override { Ura_Timer(); }
    void writeLog(const QString& text) override { WriteLog(text); }

  protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Handlers run one at a time, as the old window's events did: focus moves made inside a handler are
    // taken up (the lost-focus and got-focus handlers run) when the outermost handler returns.
    class HandlerScope {
      public:
        explicit HandlerScope(FrmArhiv* w) : w_(w) { ++w_->handlerDepth_; }
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

      private:
        FrmArhiv* w_;
    };

    void buildControls();
    // Runs the lost-focus and got-focus handlers for every move of the window's focus not yet taken up,
    // whether the window is active or not.
    void syncFocus();
    // The focus goes to a control that is about to act; the field it leaves is validated first. False when
    // the field refused and kept the focus: the control must not act.
    bool focusReaches(QWidget* control);
    void boxOpened(bool open);
    // Shows a dialog of the window; its closing activates the window (sized, focus to "Arhiviraj").
    void runDialog(const std::function<void()>& dialog);
    void setLabel3(const QString& caption);
    // The drive list follows the drives: the removable drives of the system as they are now, and those the
    // list shows (by their whole names).
    QStringList offeredDrives() const;
    QStringList listedDrives() const;
    // Brings the list up to date, keeping the selection while its drive is there (a drive that goes leaves
    // the list, and the selection with it).
    void updateDriveList(const QStringList& offered);
    // With no drive selected, the target's drive (or the stored one) is selected once it is there, as the
    // first activation would have done: the drive choice runs. True when it did.
    bool pickTargetDrive();
    // A status pass when the list is not up to date (while the list holds the focus, and as it opens).
    void followDrives();
    // The drive line shown by the name a person knows, its whole text in the tool tip.
    void showDriveLine(const StatusLine& line);
    // Selects an entry of the drive list in code; the drive choice runs as for a click.
    void selectDrive(int index);
    int findDrive(const QString& location) const;
    void refuseStart(const QString& text, const QString& logLine = {});
    void showTargetKind(bool zip);
    void applyStatus(const StatusLines& lines);
    // An operation of a button runs: no drive is taken up by itself meanwhile.
    void runOperation(const std::function<void()>& operation);
    QString navodilaFor(bool zip) const;
    // A start-up step that meets an error of the platform reports it and goes on.
    void reportStartupError(const FsError& e);
    // The folder field's first steps: an empty field is refused (box, timer back on, focus back), and one
    // trailing separator goes. The folder, or nothing when refused.
    std::optional<QString> typedFolder();

    WindowPrompts prompts_;
    Services s_;
    Globals g_;
    QString navodila_;
    QString startNotice_;  // what start-up found the staff must know, shown in Text2 at the first activation
    QString runNotice_;    // the logon notice (a failed run, a stale archive), in red after it
    QString vrniGeslo_;
    QString text2_;
    QString mTargetKind_;
    QString mTargetLocation_;
    QString mTargetDrive_;
    bool mStartPending_ = false;
    bool refused_ = false;
    bool busy_ = false;
    bool shownOnce_ = false;
    bool loaded_ = false;
    // The first activation is due from the first showing; the window system's own activation that follows
    // is the same one.
    bool awaitingFirstActivation_ = false;
    int handlerDepth_ = 0;
    bool syncing_ = false;
    QWidget* focusHeld_ = nullptr;  // the window's focus as the handlers last saw it
    // Text1 was left for the folder button, which did not act: the typed folder is validated when the
    // focus moves on from the button to anything but Text1.
    bool folderPending_ = false;
    int modalDepth_ = 0;         // boxes and dialogs open
    bool echoExpected_ = false;  // the window gets its activation back from a box or dialog that closed
    int idleViolations_ = 0;
    bool operationRunning_ = false;
    bool refreshingDrives_ = false;
    bool switchingKind_ = false;     // the option handlers choose the drive themselves
    QTimer* drivesWatch_ = nullptr;  // the drive list's own look at the drives while it holds the focus
    // Whether each box or dialog now open put the normal arrow over the hourglass.
    QList<bool> arrowOverBusy_;
    // The text last typed into the restore's key dialog, put back when the run asks again; only for one run.
    QString keyTyped_;
    int activations_ = 0;
    QString label3Caption_;

  public:
    // The controls, by their names.
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Image1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboZIP = nullptr;
    QLineEdit* Text1 = nullptr;
    QWidget* Picture1 = nullptr;
    QToolButton* CmdDgn = nullptr;
    QGroupBox* Frame2 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command3 = nullptr;
    QLineEdit* TextPogon = nullptr;
    QLineEdit* TextArhiv = nullptr;
    QLineEdit* TextBaza = nullptr;
    QWidget* Picture2 = nullptr;
    QToolButton* CmdHelp = nullptr;
    QTimer* Ura = nullptr;
};

}  // namespace ma
