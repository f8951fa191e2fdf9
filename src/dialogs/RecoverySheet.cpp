/*
 * Builds the one-page recovery sheet of the archive key and lets the user print it or save it as a
 * PDF file. paintRecoverySheet lays the texts out from top to bottom on any paged device. The
 * preview, the chosen printer and the PDF writer all call that same painter, so what is previewed
 * is what is printed. The window owns one QPrinter, which the preview and the system's print
 * dialog share. Its print button opens that dialog, or, when noPrinter says nothing can print,
 * goes straight to a file dialog and writeRecoverySheetPdf; only a sheet that went out closes the
 * window as accepted.
 */
#include "dialogs/RecoverySheet.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "dialogs/Picture.h"
#include "dialogs/PrintDialogTexts.h"
#include "shared/ArchiveKey.h"
#include "shared/FormFont.h"
#include "shared/MdlSkupni.h"

namespace ma {

namespace {

const QString kPreviewTitle = QStringLiteral("Obnovitveni list šifrirnega ključa");
const QString kPrintTitle = QStringLiteral("Natisni obnovitveni list");

QFont textFont(double points, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The key's face is a bold monospace font, so every character takes the same width and the
// shrinking loop below can measure the key as one line.
QFont keyFont(double points) {
    QFont font = monospaceFont(points);
    font.setBold(true);
    return font;
}

// Draws text wrapped into the width from the top given; returns the top of what follows.
// A folder, which may hold no blank at all, wraps anywhere.
int drawBlock(QPainter& painter, const QFont& font, const QString& text, int left, int top, int width,
              int gapAfter, bool anywhere = false) {
    painter.setFont(font);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (anywhere ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
    // A rectangle 100000 units tall leaves the height open, so boundingRect returns the full
    // height of the wrapped text; that height sizes the drawn rectangle and moves top down, and
    // gapAfter is added below it.
    const QRect bounds = painter.boundingRect(QRect(left, top, width, 100000), flags, text);
    painter.drawText(QRect(left, top, width, bounds.height()), flags, text);
    return top + bounds.height() + gapAfter;
}

}  // namespace

// The fourth paragraph names the utility's program with its switch, and the fifth quotes the key's
// check group; both are computed from the sheet on each call.
QStringList recoverySheetParagraphs(const RecoverySheet& sheet) {
    return {
        QStringLiteral(
            "S tem ključem so šifrirani arhivi baze podatkov (arhiv.rar in arhivRIP.rar), ki jih izdela "
            "program Medikant Arhiv. Brez ključa arhivov ni mogoče odpreti."),
        QStringLiteral(
            "Brez tega lista arhivov ni mogoče obnoviti, ko se računalnik pokvari ali ga zamenjate: "
            "ključ je shranjen le v nastavitvah računalnikov ordinacije in na tem listu."),
        QStringLiteral(
            "List hranite ločeno od zunanjih medijev (USB-pomnilnikov) z arhivi, na varnem mestu, na "
            "primer v zaklenjenem predalu ali sefu. Nikoli ga ne shranite na medij z arhivom in ga ne "
            "hranite skupaj z njim: kdor ima oboje, lahko prebere podatke vseh pacientov."),
        QStringLiteral(
            "Pri obnavljanju na novem računalniku program vpraša za ključ: prepišite ga s tega lista. "
            "Isti ključ vpišete tudi ob vklopu šifriranja na drugih računalnikih ordinacije (") +
            programFileName(utilityCommand()) + QStringLiteral(" --sifriranje)."),
        QStringLiteral(
            "Ključ sestavljajo števke in velike črke brez črk I, L, O in U. Velikost črk, presledki in "
            "pomišljaji pri vpisu niso pomembni. Zadnja skupina (") +
            archiveKeyCheckGroup(sheet.key) +
            QStringLiteral(") je kontrolna: z njo program preveri, ali je ključ pravilno prepisan."),
    };
}

bool paintRecoverySheet(const RecoverySheet& sheet, QPagedPaintDevice& device) {
    QPainter painter;
    if (!painter.begin(&device)) {
        return false;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    // Distances are given in millimetres and turned into device pixels through the vertical
    // logical DPI: at 600 dpi perMm is about 23.62, so mm(3) truncates 70.87 to 70.
    const double perMm = device.logicalDpiY() / 25.4;
    const auto mm = [perMm](double millimetres) { return int(millimetres * perMm); };
    const int width = device.width();
    int top = 0;

    top = drawBlock(painter, textFont(17, true), kSheetTitle, 0, top, width, mm(3));
    // The rule under the title is 0.3 mm thick; the pen is then set back to plain black, so the
    // text below is not drawn with the thick pen.
    painter.setPen(QPen(Qt::black, mm(0.3)));
    painter.drawLine(0, top, width, top);
    painter.setPen(Qt::black);
    top += mm(6);

    // The folder and the date, as a small table.
    const QFont label = textFont(11, true);
    const QFont value = textFont(11);
    const int valueLeft = mm(48);
    // Each row draws its label in the left 48 mm without moving top, then draws the value to its
    // right; only the value's height, plus 2.5 mm, moves top on.
    const auto row = [&](const QString& name, const QString& text) {
        drawBlock(painter, label, name, 0, top, valueLeft, 0);
        top = drawBlock(painter, value, text, valueLeft, top, width - valueLeft, mm(2.5), true);
    };
    row(QStringLiteral("Mapa baze podatkov:"), QDir::toNativeSeparators(sheet.databaseFolder));
    row(QStringLiteral("Datum izdelave lista:"), sheet.date);
    top += mm(5);

    // The key, as large as the page allows, in a frame.
    top = drawBlock(painter, label, QStringLiteral("Šifrirni ključ:"), 0, top, width, mm(3));
    const int pad = mm(5);
    // The key starts at 24 points and shrinks by half a point while it is wider than the frame's
    // inside (the width less 5 mm on each side). It stops at 10 points, so a key still too wide at
    // 10 is drawn at 10. Measuring against the device keeps the widths in its own pixels.
    double points = 24;
    QFont big = keyFont(points);
    while (points > 10 && QFontMetrics(big, &device).horizontalAdvance(sheet.key) > width - 2 * pad) {
        points -= 0.5;
        big = keyFont(points);
    }
    const QFontMetrics bigMetrics(big, &device);
    // The frame is one line of the key's font tall plus the padding above and below; the key is
    // centred in it.
    const QRect frame(0, top, width, bigMetrics.height() + 2 * pad);
    painter.setPen(QPen(Qt::black, mm(0.5)));
    painter.drawRect(frame);
    painter.setPen(Qt::black);
    painter.setFont(big);
    painter.drawText(frame, Qt::AlignCenter, sheet.key);
    // QRect::bottom() is top plus height minus one, so the paragraphs start 8 mm below the frame's
    // last row.
    top = frame.bottom() + mm(8);

    const QStringList paragraphs = recoverySheetParagraphs(sheet);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        // What the sheet is for, and where it is kept, in bold.
        top = drawBlock(painter, textFont(11, i == 1 || i == 2), paragraphs.at(i), 0, top, width, mm(4));
    }

    top += mm(6);
    drawBlock(painter, textFont(8), kAppTitle + QStringLiteral(" ") + versionText(), 0, top, width, 0);
    return painter.end();
}

// Writes through a separate high-resolution printer with the preview's page: A4, 20 mm margins,
// document name and creator.
bool writeRecoverySheetPdf(const RecoverySheet& sheet, const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    printer.setDocName(kPreviewTitle);
    printer.setCreator(kAppTitle);
    // Success needs the painter to end, the printer to report no error and a non-empty file at the
    // path, so a file that was never created counts as a failure.
    return paintRecoverySheet(sheet, printer) && printer.printerState() != QPrinter::Error &&
           QFileInfo(path).size() > 0;
}

// The window keeps its own copy of the sheet and owns printer_; the print dialog later changes
// this printer's destination.
FrmObnovitveniList::FrmObnovitveniList(RecoverySheet sheet, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      sheet_(std::move(sheet)),
      prompts_(prompts),
      printer_(new QPrinter(QPrinter::HighResolution)) {
    setObjectName(QStringLiteral("frmObnovitveniList"));
    setWindowTitle(kPreviewTitle);
    setWindowIcon(appIcon());
    setModal(true);
    printer_->setPageSize(QPageSize(QPageSize::A4));
    printer_->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    printer_->setDocName(kPreviewTitle);
    printer_->setCreator(kAppTitle);

    auto* help = new QLabel(
        QStringLiteral("Natisnite obnovitveni list in ga shranite ločeno od zunanjih medijev z arhivi."),
        this);
    help->setObjectName(QStringLiteral("Label1"));
    help->setWordWrap(true);

    // The preview does not own the printer; it asks for the sheet through paintRequested whenever
    // it redraws.
    preview_ = new QPrintPreviewWidget(printer_, this);
    preview_->setObjectName(QStringLiteral("Preview"));
    // As wide as the window, so that every line of the sheet can be read; the page scrolls.
    preview_->setZoomMode(QPrintPreviewWidget::FitToWidth);
    connect(preview_, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { paintRecoverySheet(sheet_, *printer); });

    CmdNatisni = new QPushButton(QStringLiteral("Natisni ..."), this);
    CmdNatisni->setObjectName(QStringLiteral("CmdNatisni"));
    CmdNatisni->setDefault(true);
    CmdPreklici = new QPushButton(QStringLiteral("Prekliči"), this);
    CmdPreklici->setObjectName(QStringLiteral("CmdPreklici"));
    CmdPreklici->setAutoDefault(true);
    connect(CmdNatisni, &QPushButton::clicked, this, &FrmObnovitveniList::print);
    connect(CmdPreklici, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CmdNatisni);
    buttons->addWidget(CmdPreklici);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(help);
    layout->addWidget(preview_, 1);
    layout->addLayout(buttons);

    // Most of the screen's height, and wide enough for the sheet's small print to be read at its width.
    const QRect screen = (parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen())
                             ->availableGeometry();
    // The window is at most 820 pixels wide, or nine tenths of the available width when that is
    // less, and 85 % of the available height: an area of 1920 × 1040 gives 820 × 884.
    resize(std::min(screen.width() * 9 / 10, 820), screen.height() * 85 / 100);
    CmdNatisni->setFocus();

    // These default checks are public so that they can be replaced. With them, nothing can print
    // when the print dialog has no PDF output and no printer is installed, and the file question
    // offers a file in the documents folder.
    noPrinter = [] { return !printDialogPrintsToPdf() && QPrinterInfo::availablePrinterNames().isEmpty(); };
    askPdfFile = [this] {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        return QFileDialog::getSaveFileName(this, QStringLiteral("Shrani obnovitveni list"),
                                            QDir(folder).filePath(QStringLiteral("Obnovitveni list.pdf")),
                                            QStringLiteral("Datoteke PDF (*.pdf)"));
    };
}

// The preview holds a pointer to printer_, so it is deleted first. Deleting the child here also
// takes it out of the dialog's children, so QWidget's teardown does not delete it a second time.
FrmObnovitveniList::~FrmObnovitveniList() {
    delete preview_;
    preview_ = nullptr;
    delete printer_;
}

void FrmObnovitveniList::print() {
    // An empty noPrinter counts as a printer being present.
    if (noPrinter && noPrinter()) {
        saveAsPdf();
        return;
    }
    // The Slovene texts are installed before the dialog is built. Locals are destroyed in reverse
    // order, so the texts are removed only after the dialog is gone.
    const PrintDialogTexts slovene;
    QPrintDialog dialog(printer_, this);
    dialog.setWindowTitle(kPrintTitle);
    // Selection and page ranges are hidden because the sheet is drawn on a single page.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // After the dialog is accepted, printer_ holds the chosen printer or file and the sheet is
    // painted into it anew. A failure leaves the window open with an error box, so the user can
    // try again.
    if (paintRecoverySheet(sheet_, *printer_) && printer_->printerState() != QPrinter::Error) {
        const QString file = printer_->outputFileName();
        // Only a PDF output with a file name gets the owner-only permissions and the box that
        // names the file; a real printer closes the window with no box.
        if (printer_->outputFormat() == QPrinter::PdfFormat && !file.isEmpty()) {
            // A file that holds the key: the user's alone, and said where it is.
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            prompts_.show(BoxKind::Information, kEncryptionTitle, pdfWrittenText(file));
        }
        accept();
        return;
    }
    prompts_.show(BoxKind::Error, kEncryptionTitle,
                  QStringLiteral("Obnovitvenega lista ni bilo mogoče natisniti!"));
}

// No printer: the user is told, picks the file, and the sheet is written there (the preview stays open when
// no file is picked).
void FrmObnovitveniList::saveAsPdf() {
    prompts_.show(BoxKind::Information, kEncryptionTitle, kNoPrinterText);
    // An empty askPdfFile, like a cancelled file dialog, gives an empty name, and the window stays
    // open with no further box.
    QString file = askPdfFile ? askPdfFile() : QString();
    if (file.isEmpty()) {
        return;
    }
    // The extension is added only when it is missing, ignoring case: "list" becomes "list.pdf",
    // while "List.PDF" is kept as it is.
    if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        file += QLatin1String(".pdf");
    }
    if (writeRecoverySheetPdf(sheet_, file)) {
        // A file that holds the key: the user's alone, and said where it is.
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        prompts_.show(BoxKind::Information, kEncryptionTitle, pdfWrittenText(file));
        accept();
        return;
    }
    prompts_.show(BoxKind::Error, kEncryptionTitle,
                  QStringLiteral("Obnovitvenega lista ni bilo mogoče shraniti v datoteko ") +
                      QDir::toNativeSeparators(file) + QLatin1Char('!'));
}

QString pdfWrittenText(const QString& file) {
    return QStringLiteral("Obnovitveni list je shranjen v datoteko ") + QDir::toNativeSeparators(file) +
           QStringLiteral(". Datoteka vsebuje šifrirni ključ: natisnite jo in jo nato izbrišite.");
}

// exec returns Accepted only through accept() after a successful print or save; cancelling or
// closing the window gives false.
bool previewAndPrintRecoverySheet(const RecoverySheet& sheet, Prompts& prompts, QWidget* parent) {
    FrmObnovitveniList window(sheet, prompts, parent);
    return window.exec() == QDialog::Accepted;
}

}  // namespace ma
