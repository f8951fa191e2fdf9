// The main window: start-up, activation, the choice of target, the status monitor and the log.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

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
    // The operations of the buttons "Arhiviraj", "Obnovi" and "Počisti".
    std::function<void()> archiveOperation;
    std::function<void()> restoreOperation;
    std::function<void()> clearOperation;

    // State for tests and the operations.
    const Globals& globals() const { return g_; }
    bool startPending() const { return mStartPending_; }
    bool refused() const { return refused_; }

    // MainWindowPort
    QString targetKind() const override { return mTargetKind_; }
    QString targetLocation() const override { return mTargetLocation_; }
    QString targetDrive() const override { return mTargetDrive_; }
    QString navodila() const override { return navodila_; }
    QString vrniGeslo() const override { return vrniGeslo_; }
    void setVrniGeslo(const QString& value) override { vrniGeslo_ = value; }
    void showGeslo() override;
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
    void buildControls();
    void onFocusChanged(QWidget* old, QWidget* now);
    // Selects an entry of the drive list in code; the drive choice runs as for a click.
    void selectDrive(int index);
    int findDrive(const QString& location) const;
    void refuseStart(const QString& text, const QString& logLine = {});
    void showTargetKind(bool zip);
    void applyStatus(const StatusLines& lines);
    QString navodilaFor(bool zip) const;
    // A start-up step that meets an error of the platform reports it and goes on.
    void reportStartupError(const FsError& e);
    // The folder field's first steps: an empty field is refused (box, timer back on, focus back), and one
    // trailing separator goes. The folder, or nothing when refused.
    std::optional<QString> typedFolder();

    Services& s_;
    Globals g_;
    QString navodila_;
    QString vrniGeslo_;
    QString text2_;
    QString mTargetKind_;
    QString mTargetLocation_;
    QString mTargetDrive_;
    bool mStartPending_ = false;
    bool refused_ = false;
    bool busy_ = false;
    bool shownOnce_ = false;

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
