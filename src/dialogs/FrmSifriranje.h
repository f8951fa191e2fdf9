// frmSifriranje: the screens of the encryption's setup that say more than a box can, each a text and its
// buttons: what the encryption does before anything is asked, and where this computer's key comes from.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;

namespace ma {

inline const QString kIntroHeading = QStringLiteral("Kaj naredi šifriranje arhiva");
QStringList encryptionIntroduction();
inline const QString kKeySourceHeading = QStringLiteral("Nov ključ ali ključ z lista?");
QStringList keySourceExplanation();
inline const QString kNaprej = QStringLiteral("Naprej");
inline const QString kNovKljuc = QStringLiteral("Nov ključ");
inline const QString kKljucZLista = QStringLiteral("Ključ z lista");

class FrmSifriranje : public QDialog {
    Q_OBJECT
  public:
    // The buttons in their order; defaultButton is the one Enter clicks, or -1: then Enter clicks only a
    // button the user has moved the focus to, and none has it when the screen opens.
    FrmSifriranje(const QString& heading, const QStringList& paragraphs, const QStringList& buttonTexts,
                  int defaultButton, QWidget* parent = nullptr);

    // The button that closed the screen; -1 for Esc and the close box.
    int clicked() const { return clicked_; }

    QLabel* Label1 = nullptr;  // the heading
    QLabel* Label2 = nullptr;  // the text
    QList<QPushButton*> buttons;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    int clicked_ = -1;
    int defaultButton_;
    bool shown_ = false;
};

// The introduction, with "Naprej" and "Prekliči"; true for "Naprej".
bool showEncryptionIntroduction(QWidget* parent = nullptr);

enum class KeySource { New, FromSheet, Cancel };
// The choice, with "Nov ključ", "Ključ z lista" and "Prekliči".
KeySource askKeySource(QWidget* parent = nullptr);

}  // namespace ma
