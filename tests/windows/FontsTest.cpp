// Every letter of the windows is drawn, under the system's own font engine (the windows platform, not the
// offscreen one), at the smallest screen the utility is laid out for and at 1024 x 768: each character of the
// instruction text, the folder field, the buttons and the captions, in the font of its control, leaves ink.
// The faces in use are scalable ones, never a bitmap face, and the message boxes are drawn in the windows'
// face. Run on a display by tests/windows/window-under-wine.sh.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Doubles.h"
#include "app/FrmArhiv.h"
#include "dialogs/FrmAbout.h"
#include "platform/Services.h"
#include "shared/FormFont.h"

namespace ma::test {
namespace {

// The fonts as the program sets them up before its first window.
void asTheProgramStarts() {
    static const bool done = [] {
        loadBundledFonts();
        useFormFontInBoxes();
        return true;
    }();
    (void)done;
}

// How many pixels a character leaves when drawn alone in the font.
int ink(const QFont& font, QChar c) {
    const QFontMetrics metrics(font);
    QImage image(metrics.maxWidth() * 2 + 8, metrics.height() * 2 + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(4, 4 + metrics.ascent(), QString(c));
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            dark += qGray(line[x]) < 160 ? 1 : 0;
        }
    }
    return dark;
}

// Every character of the text, in the font of the control that shows it, is drawn; the face is scalable.
void expectDrawn(const QWidget* control, const QString& text, const char* screen) {
    const QFont font = control->font();
    const QFontInfo info(font);
    SCOPED_TRACE(std::string(screen) + " " + control->objectName().toStdString() + " in " +
                 info.family().toStdString() + " " + std::to_string(info.pixelSize()) + " px" +
                 (info.bold() ? " bold" : ""));
    EXPECT_TRUE(QFontDatabase::isSmoothlyScalable(info.family(), info.styleName()));
    EXPECT_FALSE(QFontDatabase::isBitmapScalable(info.family(), info.styleName()));
    EXPECT_NE(info.family(), "MS Sans Serif");
    QString missing;
    for (const QChar c : text) {
        if (!c.isSpace() && c != QLatin1Char('&') && !missing.contains(c) && ink(font, c) == 0) {
            missing += c;
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << "not drawn: \"" << missing.toStdString() << "\" of \""
                                   << text.toStdString() << "\"";
}

TEST(WindowFonts, EveryCharacterOfTheWindowsIsDrawnAtEverySize) {
    asTheProgramStarts();
    for (const QSize screen : {QSize(640, 480), QSize(1024, 768)}) {
        const std::string name = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        Installation inst;
        inst.screen.widthPx = screen.width();
        inst.screen.heightPx = screen.height();
        inst.settings.values["Arhiv/LOKACIJA"] = "DISK";
        inst.settings.values["Arhiv/DISK"] = inst.root.path() + "/Arhivi";
        Services services = inst.services();
        FrmArhiv window(services);
        ASSERT_TRUE(window.Form_Load());
        window.Form_Activate();
        // The folder field as the report saw it cut, with every capital the instructions use.
        window.Text1->setText(QStringLiteral("C:\\MEDIKANT\\ARHIV\\ Izbira mape!"));
        expectDrawn(window.Text1, window.Text1->text(), name.c_str());
        expectDrawn(window.Text2, window.Text2->toPlainText(), name.c_str());
        EXPECT_TRUE(window.Text2->toPlainText().contains("ARHIVIRAJ!"));
        for (const auto* button : window.findChildren<QAbstractButton*>()) {
            expectDrawn(button, button->text(), name.c_str());
        }
        for (const auto* label : window.findChildren<QLabel*>()) {
            expectDrawn(label, label->text(), name.c_str());
        }
        for (const auto* frame : window.findChildren<QGroupBox*>()) {
            expectDrawn(frame, frame->title(), name.c_str());
        }
        for (const auto* line : {window.TextPogon, window.TextArhiv, window.TextBaza}) {
            expectDrawn(line, QStringLiteral("Brisanje zaključeno! Pogon c: je pripravljen"), name.c_str());
        }

        FrmAbout about(services, inst.globals());
        for (const auto* button : about.findChildren<QPushButton*>()) {
            expectDrawn(button, button->text(), name.c_str());
        }
    }
}

// A message box is drawn in the face of the windows, every letter of it.
TEST(WindowFonts, MessageBoxesAreInTheWindowsFace) {
    asTheProgramStarts();
    QMessageBox box;
    box.setText(QStringLiteral("Brisanje zaključeno! Izberite lokacijo arhiva!"));
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    ASSERT_FALSE(labels.isEmpty());
    for (const QLabel* label : labels) {
        EXPECT_EQ(QFontInfo(label->font()).family(), QFontInfo(formFont()).family());
    }
    for (const QLabel* label : labels) {
        if (!label->text().isEmpty()) {
            expectDrawn(label, label->text(), "box");
        }
    }
}

}  // namespace
}  // namespace ma::test

// The program's start: its font engine, then the application.
int main(int argc, char** argv) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
