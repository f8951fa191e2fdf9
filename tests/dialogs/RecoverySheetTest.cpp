// The recovery sheet, printed to PDF and read back with pdftotext, and its preview window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Doubles.h"
#include "dialogs/RecoverySheet.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("f00dfeedc0ffee0123456789abcdef"));

// The text of a PDF file as pdftotext reads it, line by line as on the page (so that a folder broken after a
// dash is not joined as a hyphenated word); nothing when pdftotext is not installed.
std::optional<QString> pdfText(const QString& path) {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start("pdftotext", {"-layout", "-enc", "UTF-8", path, "-"});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPages(const QString& path) {
    QProcess process;
    process.start("pdfinfo", {path});
    process.waitForFinished(60000);
    const QString info = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Words separated by single blanks, whatever line breaks the page made.
QString words(const QString& text) {
    return text.simplified();
}
QString withoutBlanks(QString text) {
    return text.remove(QRegularExpression("\\s"));
}

void expectSheetText(const QString& text, const RecoverySheet& sheet) {
    EXPECT_TRUE(words(text).contains(kSheetTitle)) << text.toStdString();
    EXPECT_TRUE(words(text).contains("Mapa baze podatkov:"));
    EXPECT_TRUE(withoutBlanks(text).contains(withoutBlanks(sheet.databaseFolder)));
    EXPECT_TRUE(words(text).contains("Datum izdelave lista: " + sheet.date));
    EXPECT_TRUE(words(text).contains("Šifrirni ključ:"));
    // The key stands whole on one line, as it is typed.
    bool keyLine = false;
    for (const QString& line : text.split('\n')) {
        keyLine = keyLine || line.trimmed() == sheet.key;
    }
    EXPECT_TRUE(keyLine) << text.toStdString();
    for (const QString& paragraph : recoverySheetParagraphs(sheet)) {
        EXPECT_TRUE(words(text).contains(words(paragraph))) << paragraph.toStdString();
    }
    EXPECT_TRUE(words(text).contains("Brez tega lista arhivov ni mogoče obnoviti, ko se računalnik pokvari"));
    EXPECT_TRUE(words(text).contains("List hranite ločeno od zunanjih medijev"));
    EXPECT_TRUE(
        words(text).contains("Zadnja skupina (" + archiveKeyCheckGroup(sheet.key) + ") je kontrolna"));
}

TEST(RecoverySheet, PrintedToPdfItHoldsTheFolderTheDateTheKeyAndWhereToKeepIt) {
    QTemporaryDir dir;
    const QList<RecoverySheet> sheets = {
        {"/home/ordinacija/Baza podatkov", "12.12.2026", kKey},
        // A folder too long for one line wraps; the sheet stays one page.
        {"/srv/ordinacija-dr-novak/" + QString("zelo-dolga-mapa-s-podatki/").repeated(8) + "baza",
         "01.02.2027", formatArchiveKey(QByteArray(15, '\0'))},
    };
    for (const RecoverySheet& sheet : sheets) {
        const QString pdf = dir.filePath("list.pdf");
        ASSERT_TRUE(writeRecoverySheetPdf(sheet, pdf));
        const std::optional<QString> text = pdfText(pdf);
        if (!text) {
            GTEST_SKIP()
                << "pdftotext is not installed (Debian: poppler-utils): the sheet's text is not checked";
        }
        expectSheetText(*text, sheet);
        EXPECT_EQ(pdfPages(pdf), 1);
    }
}

// The setup on another workstation is started as this system starts the utility.
TEST(RecoverySheet, NamesTheSetupCommandOfThisSystem) {
    const QString paragraphs = recoverySheetParagraphs({"/baza", "12.12.2026", kKey}).join('\n');
    EXPECT_TRUE(paragraphs.contains("(medikant-arhiv --sifriranje)")) << paragraphs.toStdString();
    EXPECT_FALSE(paragraphs.contains("MedikantArhiv"));
}

TEST(RecoverySheet, APdfThatCannotBeWrittenIsSaid) {
    EXPECT_FALSE(writeRecoverySheetPdf({"/baza", "12.12.2026", kKey}, "/nonexistent-folder/list.pdf"));
}

// The preview shows the one page; "Natisni ..." opens the system's print dialog, and what it prints to (here
// a PDF file) receives the sheet. Closing the print dialog leaves the preview open; "Prekliči" prints
// nothing.
TEST(RecoverySheet, PreviewPrintsThroughThePrintDialogOrIsCancelled) {
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    const RecoverySheet sheet{"/home/ordinacija/baza", "12.12.2026", kKey};

    for (const bool printIt : {false, true}) {
        SCOPED_TRACE(printIt ? "printed" : "cancelled");
        FrmObnovitveniList window(sheet, prompts);
        const QString pdf = dir.filePath(printIt ? "natisnjen.pdf" : "preklican.pdf");
        window.printer().setOutputFormat(QPrinter::PdfFormat);
        window.printer().setOutputFileName(pdf);
        EXPECT_EQ(window.windowTitle(), "Obnovitveni list šifrirnega ključa");
        EXPECT_EQ(window.CmdNatisni->text(), "Natisni ...");
        EXPECT_EQ(window.CmdPreklici->text(), "Prekliči");

        int printDialogs = 0;
        // Clicks "Natisni ..." and answers the print dialog.
        const auto printDialog = [&](bool accept) {
            QTimer::singleShot(0, &window, [&printDialogs, accept] {
                ASSERT_TRUE(QTest::qWaitFor([] {
                    return qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()) != nullptr;
                }));
                ++printDialogs;
                auto* print = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
                accept ? print->accept() : print->reject();
            });
            QTest::mouseClick(window.CmdNatisni, Qt::LeftButton);
        };
        QTimer::singleShot(0, &window, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto* preview = window.findChild<QPrintPreviewWidget*>();
            ASSERT_NE(preview, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return preview->pageCount() == 1; }));
            printDialog(false);
            EXPECT_TRUE(window.isVisible());
            EXPECT_FALSE(QFile::exists(pdf));
            if (printIt) {
                printDialog(true);
            } else {
                QTest::mouseClick(window.CmdPreklici, Qt::LeftButton);
            }
        });
        EXPECT_EQ(window.exec(), printIt ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(printDialogs, printIt ? 2 : 1);
        EXPECT_EQ(QFile::exists(pdf), printIt);
        if (printIt) {
            if (const std::optional<QString> text = pdfText(pdf)) {
                expectSheetText(*text, sheet);
            }
            // The file holds the key: the user's alone, and a box says where it is and what to do with it.
            EXPECT_EQ(QFile::permissions(pdf) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
            ASSERT_EQ(prompts.boxes.size(), 1);
            EXPECT_EQ(prompts.boxes[0].kind, BoxKind::Information);
            EXPECT_EQ(prompts.boxes[0].title, "Šifriranje arhiva");
            EXPECT_EQ(prompts.boxes[0].text, "Obnovitveni list je shranjen v datoteko " + pdf +
                                                 ". Datoteka vsebuje šifrirni ključ: natisnite jo in jo nato "
                                                 "izbrišite.");
            prompts.boxes.clear();
        }
        EXPECT_TRUE(prompts.boxes.isEmpty());
    }
}

// Where no printer is installed and the system's print dialog offers no PDF file of its own (Windows),
// "Natisni
// ..." says so and saves the sheet as a PDF file the user picks: a name without ".pdf" gets it, no file
// picked leaves the preview open, a file that cannot be written is said and leaves the preview open.
TEST(RecoverySheet, WithoutAPrinterTheSheetIsSavedAsAPdfFile) {
    QTemporaryDir dir;
    const RecoverySheet sheet{"C:/Medikant/Baza", "12.12.2026", kKey};
    struct Case {
        const char* name;
        QString picked;   // what the file dialog gives back
        QString written;  // the file expected, empty: none
    };
    const QList<Case> cases = {
        {"picked", dir.filePath("list.pdf"), dir.filePath("list.pdf")},
        {"without .pdf", dir.filePath("obnovitveni list"), dir.filePath("obnovitveni list.pdf")},
        {"none picked", QString(), QString()},
        {"cannot be written", dir.filePath("ni-mape/list.pdf"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        FrmObnovitveniList window(sheet, prompts);
        window.noPrinter = [] { return true; };
        int asked = 0;
        window.askPdfFile = [&] {
            ++asked;
            // The box that says why comes before the file is asked for.
            EXPECT_EQ(prompts.boxes.size(), 1);
            return c.picked;
        };
        QTimer::singleShot(0, &window, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            QTest::mouseClick(window.CmdNatisni, Qt::LeftButton);
            // No print dialog was opened.
            EXPECT_EQ(qobject_cast<QPrintDialog*>(QApplication::activeModalWidget()), nullptr);
            if (window.isVisible()) {
                QTest::mouseClick(window.CmdPreklici, Qt::LeftButton);
            }
        });
        const int result = window.exec();
        EXPECT_EQ(asked, 1);
        ASSERT_GE(prompts.boxes.size(), 1);
        EXPECT_EQ(prompts.boxes[0].kind, BoxKind::Information);
        EXPECT_EQ(prompts.boxes[0].title, "Šifriranje arhiva");
        EXPECT_EQ(
            prompts.boxes[0].text,
            "Na tem računalniku ni nameščen noben tiskalnik. Obnovitveni list bo shranjen v datoteko PDF: "
            "izberite, kam naj se shrani, nato datoteko natisnite na računalniku s tiskalnikom.");
        if (!c.written.isEmpty()) {
            EXPECT_EQ(result, QDialog::Accepted);
            ASSERT_TRUE(QFile::exists(c.written));
            EXPECT_EQ(QFile::permissions(c.written) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
            if (const std::optional<QString> text = pdfText(c.written)) {
                expectSheetText(*text, sheet);
            }
            ASSERT_EQ(prompts.boxes.size(), 2);
            EXPECT_EQ(prompts.boxes[1].text, pdfWrittenText(c.written));
        } else {
            EXPECT_EQ(result, QDialog::Rejected);  // the preview stayed open until "Prekliči"
            if (c.picked.isEmpty()) {
                EXPECT_EQ(prompts.boxes.size(), 1);
            } else {
                ASSERT_EQ(prompts.boxes.size(), 2);
                EXPECT_EQ(prompts.boxes[1].kind, BoxKind::Error);
                EXPECT_EQ(prompts.boxes[1].text,
                          "Obnovitvenega lista ni bilo mogoče shraniti v datoteko " + c.picked + "!");
            }
        }
    }
}

// Linux: Qt's own print dialog writes a PDF file with no printer installed, so the dialog is always offered.
TEST(RecoverySheet, HereThePrintDialogItselfWritesPdf) {
    EXPECT_TRUE(printDialogPrintsToPdf());
    ScriptedPrompts prompts;
    FrmObnovitveniList window({"/baza", "12.12.2026", kKey}, prompts);
    EXPECT_FALSE(window.noPrinter());
}

}  // namespace
}  // namespace ma::test
