// frmGeslo, "Obnavljanje - varnostno geslo": collects a restore code of up to six digits and hands it to
// the main window (vrniGeslo) through "Potrdi", or "EXIT" when the user abandons the restore. It does not
// test the code. vrniGeslo is emptied whenever the dialog opens.
#pragma once

#include <QDialog>

#include "platform/Platform.h"
#include "shared/MainWindowPort.h"
#include "shared/MdlSkupni.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ma {

class FrmGeslo : public QDialog {
    Q_OBJECT

  public:
    // Design outer size in twips.
    static constexpr int kDesignWidth = 4884;
    static constexpr int kDesignHeight = 1380;

    FrmGeslo(Services& services, const Globals& globals, MainWindowPort& port, QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Form_Activate();
    void Text1_Change();
    void Command1_Click();
    void Command2_Click();

    Services& services_;
    const Globals& globals_;
    MainWindowPort& port_;
    bool activated_ = false;   // the activation of this showing has run
    bool confirming_ = false;  // the closing was asked for by "Potrdi"

    QLabel* Label1;
    QLineEdit* Text1;
    QPushButton* Command2;
    QPushButton* Command1;
};

}  // namespace ma
