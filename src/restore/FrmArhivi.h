// frmArhivi: the restore points of the target, newest first, for the restore to choose from. The newest is
// chosen when the list opens, Enter takes the chosen one, Esc cancels as "Prekliči" does.
#pragma once

#include <QList>
#include <optional>

#include "dialogs/TwipDialog.h"
#include "shared/MainWindowPort.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace ma {

class FrmArhivi : public TwipDialog {
    Q_OBJECT
  public:
    static constexpr int kDesignWidth = 5439;
    static constexpr int kDesignHeight = 3300;

    FrmArhivi(Services& services, const Globals& globals, const QList<ArchiveChoice>& archives,
              QWidget* parent = nullptr);

    // The chosen archive's index in the list, or nothing when none is chosen.
    std::optional<int> chosen() const;

    QLabel* Label1 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* Command1 = nullptr;  // "Izberi": the default button
    QPushButton* Command2 = nullptr;  // "Prekliči"

  protected:
    bool event(QEvent* event) override;

  private:
    bool focused_ = false;
};

// One line of the list: the archive's date and time, its size, and where it lies when not on the target.
QString archiveChoiceText(const LocaleFormat& locale, const ArchiveChoice& archive);

// Shows the list modally: the chosen index, or nothing when the user cancelled.
std::optional<int> chooseArchive(QWidget* parent, Services& services, const Globals& globals,
                                 const QList<ArchiveChoice>& archives);

}  // namespace ma
