// The recovery sheet of the archive key: one printed page that holds the key, so that the archives can be
// restored when the computer that keeps the key fails. The key is shown nowhere else.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "platform/Platform.h"

class QPagedPaintDevice;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

namespace ma {

struct RecoverySheet {
    QString databaseFolder;  // the practice's database folder
    QString date;            // the day the sheet is made, as the locale writes a short date
    QString key;             // the canonical key
};

// The title of the boxes of the encryption's setup.
inline const QString kEncryptionTitle = QStringLiteral("Šifriranje arhiva");

// The sheet's texts, in the order they are printed below the key.
inline const QString kSheetTitle = QStringLiteral("Obnovitveni list šifrirnega ključa – Medikant Arhiv");
QStringList recoverySheetParagraphs(const RecoverySheet& sheet);

// Draws the sheet on the current page of the device (a printer, a PDF file). False when nothing can be drawn.
bool paintRecoverySheet(const RecoverySheet& sheet, QPagedPaintDevice& device);

// Writes the sheet into a PDF file of one A4 page. False when the file cannot be written.
bool writeRecoverySheetPdf(const RecoverySheet& sheet, const QString& path);

// The preview window: the sheet as it will be printed, "Natisni ..." (the system's print dialog, then the
// sheet to the chosen printer or file) and "Prekliči". A sheet that cannot be printed is said in a box.
class FrmObnovitveniList : public QDialog {
    Q_OBJECT
  public:
    FrmObnovitveniList(RecoverySheet sheet, Prompts& prompts, QWidget* parent = nullptr);
    ~FrmObnovitveniList() override;

    QPrinter& printer() { return *printer_; }
    QPushButton* CmdNatisni = nullptr;
    QPushButton* CmdPreklici = nullptr;

    // Whether nothing can be printed here: no printer is installed and the system's print dialog offers no
    // PDF file of its own. "Natisni ..." then says so and saves the sheet as a PDF file.
    std::function<bool()> noPrinter;
    // The PDF file the user picks for the sheet (empty: none picked); the system's file dialog.
    std::function<QString()> askPdfFile;

  private:
    void print();
    void saveAsPdf();

    RecoverySheet sheet_;
    Prompts& prompts_;
    QPrinter* printer_;
    QPrintPreviewWidget* preview_ = nullptr;
};

// The box after the sheet was printed to a PDF file: where the file is, and that it holds the key and is to
// be printed and deleted.
QString pdfWrittenText(const QString& file);

// The box where no printer is installed: the sheet is saved as a PDF file instead.
inline const QString kNoPrinterText = QStringLiteral(
    "Na tem računalniku ni nameščen noben tiskalnik. Obnovitveni list bo shranjen v datoteko PDF: izberite, "
    "kam naj se shrani, nato datoteko natisnite na računalniku s tiskalnikom.");

// Shows the preview window modally. True once the sheet went to a printer or a file, false when the user
// closed the window without printing.
bool previewAndPrintRecoverySheet(const RecoverySheet& sheet, Prompts& prompts, QWidget* parent = nullptr);

}  // namespace ma
