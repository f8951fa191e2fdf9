// frmKljuc: asks for the archive key as it stands on the recovery sheet (or for a part of it). It hands the
// typed text back as it is; whoever asked reads it (normaliseArchiveKey) and says what is wrong with it.
#pragma once

#include <optional>

#include "dialogs/TwipDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ma {

// The texts of the restore's key dialog.
inline const QString kKljucTitle = QStringLiteral("Obnavljanje - šifrirni ključ");
inline const QString kKljucPrompt = QStringLiteral("Vpišite šifrirni ključ z obnovitvenega lista:");

class FrmKljuc : public TwipDialog {
    Q_OBJECT
  public:
    // Design outer size in twips.
    static constexpr int kDesignWidth = 5439;
    static constexpr int kDesignHeight = 1767;

    FrmKljuc(Services& services, const Globals& globals, const QString& title = kKljucTitle,
             const QString& prompt = kKljucPrompt, QWidget* parent = nullptr);

    // The entry's text; an earlier entry can be put back so that the user only corrects it, with the cursor
    // where the correcting begins (at the end when negative).
    QString entry() const;
    void setEntry(const QString& text, int cursor = -1);

    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;  // "Potrdi": the default button
    QPushButton* Command2 = nullptr;  // "Prekliči"

  protected:
    bool event(QEvent* event) override;

  private:
    bool focused_ = false;
    int cursor_ = -1;
};

// Shows the restore's key dialog modally. The typed text, or nothing when the user cancels ("Prekliči", Esc
// or the close box). A key typed before and refused is put back as previous, with the cursor where its first
// wrong group begins.
std::optional<QString> askArchiveKey(QWidget* parent, Services& services, const Globals& globals,
                                     const QString& previous = {});

// The same dialog with a title and a prompt of the caller's, previous put back with the cursor at the given
// place (at its end when negative).
std::optional<QString> askKeyText(QWidget* parent, Services& services, const Globals& globals,
                                  const QString& title, const QString& prompt, const QString& previous = {},
                                  int cursor = -1);

// Where the cursor goes in a refused key put back: the start of its first wrong group, or the end when the
// text reads as a key.
int keyCorrectionCursor(const QString& typed);

}  // namespace ma
