/*
 * Builds the dialog for choosing the archive a restore is made from, and the text of each list
 * line. The constructor adds one item per ArchiveChoice in the order given, so a row index is the
 * index in the caller's list. chooseArchive runs the dialog modally and returns that row only when
 * it is accepted. Positions are given in twips and converted by scaleAndPlace once every control
 * exists. On its first activation the dialog gives the focus to the list.
 */
#include "restore/FrmArhivi.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "archive/ArchiveRun.h"
#include "dialogs/Picture.h"
#include "shared/FormFont.h"

namespace ma {

// The locale's short date, " ob ", the 24-hour time, then the size in Mb in parentheses, with
// parts separated by three blanks. The where text is appended only when it is not empty.
QString archiveChoiceText(const LocaleFormat& locale, const ArchiveChoice& archive) {
    QString text = locale.shortDate(archive.made.date()) + QStringLiteral(" ob ") +
                   archive.made.time().toString(QStringLiteral("HH:mm")) + QStringLiteral("   (") +
                   sizeInMb(locale, archive.bytes) + QStringLiteral(" Mb)");
    if (!archive.where.isEmpty()) {
        text += QStringLiteral("   ") + archive.where;
    }
    return text;
}

FrmArhivi::FrmArhivi(Services& services, const Globals& globals, const QList<ArchiveChoice>& archives,
                     QWidget* parent)
    : TwipDialog(services, globals, kDesignWidth, kDesignHeight, parent) {
    setObjectName(QStringLiteral("frmArhivi"));
    setWindowTitle(QStringLiteral("Obnavljanje - izbira arhiva"));
    setWindowIcon(appIcon());

    Label1 = new QLabel(QStringLiteral("Izberite arhiv, iz katerega želite obnoviti podatke:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    setTwipGeometry(Label1, 120, 120, 5100, 252);

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    for (const ArchiveChoice& archive : archives) {
        auto* item = new QListWidgetItem(archiveChoiceText(services.locale, archive), List1);
        // The tooltip shows the archive's file name, which the line itself does not.
        item->setToolTip(archive.name);
    }
    // Row 0 is preselected, so Enter accepts without a click. An empty list has no current row,
    // and chosen then gives nothing.
    List1->setCurrentRow(archives.isEmpty() ? -1 : 0);
    setTwipGeometry(List1, 120, 420, 5100, 1900);

    Command1 = new QPushButton(QStringLiteral("Izberi"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    setTwipGeometry(Command1, 2400, 2460, 1332, 252);
    Command2 = new QPushButton(QStringLiteral("Prekliči"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    setTwipGeometry(Command2, 3888, 2460, 1332, 252);
    for (QPushButton* button : {Command1, Command2}) {
        button->setFont(formFontBold());
    }
    // Enter takes the chosen archive wherever the focus is, except on "Prekliči"; Esc cancels.
    Command1->setDefault(true);
    Command2->setAutoDefault(true);
    setTabOrder(List1, Command1);
    setTabOrder(Command1, Command2);

    connect(Command1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    // A double-click makes the clicked item current before accepting, so chosen returns that row.
    connect(List1, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    // This must run after all controls are placed, because it converts the twip geometry set
    // above.
    scaleAndPlace();
    fitFont();
}

std::optional<int> FrmArhivi::chosen() const {
    const int row = List1->currentRow();
    return row >= 0 ? std::optional<int>(row) : std::nullopt;
}

// The base handler runs first. focused_ is never reset, so later activations keep the focus
// wherever the user moved it.
bool FrmArhivi::event(QEvent* event) {
    const bool handled = TwipDialog::event(event);
    if (event->type() == QEvent::WindowActivate && !focused_) {
        focused_ = true;
        List1->setFocus(Qt::ActiveWindowFocusReason);
    }
    return handled;
}

std::optional<int> chooseArchive(QWidget* parent, Services& services, const Globals& globals,
                                 const QList<ArchiveChoice>& archives) {
    FrmArhivi dialog(services, globals, archives, parent);
    // Esc, "Prekliči" or the close box give nothing, even when a row is current.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.chosen();
}

}  // namespace ma
