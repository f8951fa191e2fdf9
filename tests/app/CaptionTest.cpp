// Every caption of every window fits its control at the screen sizes the utility meets, in the design font.
#include <QFontDatabase>
#include <QFontInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <cmath>

#include "AppFixture.h"
#include "app/EncryptionSetup.h"
#include "dialogs/FrmAbout.h"
#include "dialogs/FrmDirektorij.h"
#include "dialogs/FrmKljuc.h"
#include "restore/FrmGeslo.h"
#include "shared/FormFont.h"

namespace ma::test {
namespace {

// Measures every caption that measureCaptions finds on the form and fails once for each caption
// that does not fit, naming the screen, form, control, text and both sizes. An empty list fails as
// well, so a form whose captions are not measured cannot pass unnoticed.
void expectAllFit(const QWidget& form, const char* screen) {
    const QList<CaptionFit> fits = measureCaptions(&form);
    EXPECT_FALSE(fits.isEmpty());
    for (const CaptionFit& fit : fits) {
        EXPECT_TRUE(fit.fits()) << screen << " " << form.objectName().toStdString() << "."
                                << fit.control->objectName().toStdString() << " \"" << fit.text.toStdString()
                                << "\": needs " << fit.needWidth << " x " << fit.needHeight << ", has "
                                << fit.roomWidth << " x " << fit.roomHeight;
    }
}

// The name of the drive as the list shows it fits the list's box.
void expectDriveNameFits(const QComboBox& combo) {
    // The option is built from the combo itself so that the style gives the edit field's rectangle
    // as it would paint it. The full widget width would wrongly count the frame and the arrow as
    // room.
    QStyleOptionComboBox opt;
    opt.initFrom(&combo);
    opt.rect = combo.rect();
    const QRect room =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo);
    // The shown name, measured in the combo's own font, must be no wider than that edit field.
    EXPECT_LE(combo.fontMetrics().horizontalAdvance(combo.currentText()), room.width())
        << combo.currentText().toStdString();
}

// With a stick as the desktop mounts it as the target, the list shows its volume's name and the drive line
// says whether it is ready, at every size.
TEST_F(AppFixture, NoCaptionOfAnyWindowIsCutAtAnyScreenSize) {
    // The volume name holds a space, and the list is expected to show only the last part of the
    // mount point.
    const QString stick = QStringLiteral("/media/uporabnik/KLJUC 2026");
    inst.drives.add(stick);
    // With the stick stored as the target, start() selects it without asking the user.
    setSetting("Arhiv", "LOKACIJA", "ZIP");
    setSetting("Arhiv", "ZIP", stick);
    // Each size gets the whole check: the screen double reports the size, and start() builds a new
    // window through load() before anything is measured.
    const QList<QSize> screens = {{640, 480}, {800, 600}, {1024, 768}, {1920, 1080}};
    for (const QSize& screen : screens) {
        const std::string name = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
        SCOPED_TRACE(name);
        inst.screen.widthPx = screen.width();
        inst.screen.heightPx = screen.height();
        // The stick is made ready again here because the previous pass left it not ready.
        inst.drives.find(stick)->ready = true;
        start();
        expectAllFit(*window, name.c_str());
        EXPECT_EQ(window->ComboZIP->currentText(), "KLJUC 2026");
        expectDriveNameFits(*window->ComboZIP);
        // Below 1024 px only the start and end of the drive line are checked, since its middle may
        // be shortened there. The tooltip always keeps the whole mount point.
        EXPECT_TRUE(window->TextPogon->text().startsWith("Pogon K"))
            << window->TextPogon->text().toStdString();
        EXPECT_TRUE(window->TextPogon->text().endsWith(" je pripravljen"))
            << window->TextPogon->text().toStdString();
        EXPECT_EQ(window->TextPogon->toolTip(), "Pogon " + stick + " je pripravljen");
        if (screen.width() >= 1024) {
            EXPECT_EQ(window->TextPogon->text(), "Pogon KLJUC 2026 je pripravljen");
        }
        // Calling the timer handler directly shows the longer "ni pripravljen" status without
        // waiting, and that text must fit too.
        inst.drives.find(stick)->ready = false;
        window->Ura_Timer();
        expectAllFit(*window, name.c_str());
        EXPECT_TRUE(window->TextPogon->text().endsWith(" ni pripravljen"))
            << window->TextPogon->text().toStdString();
        window->Option2_Click();  // the folder field and "Počisti mapo"
        expectAllFit(*window, name.c_str());

        // Every dialog is built from the loaded window's globals and checked at the same size.
        // FrmKljuc is checked three times because each title and prompt pair gives it other
        // captions.
        const Globals g = window->globals();
        RecordingPort port(inst.fs, g);
        FrmGeslo geslo(services, g, port);
        expectAllFit(geslo, name.c_str());
        FrmDirektorij chooser(services, g, inst.databaseFolder);
        expectAllFit(chooser, name.c_str());
        FrmAbout about(services, g);
        expectAllFit(about, name.c_str());
        FrmKljuc kljuc(services, g);
        expectAllFit(kljuc, name.c_str());
        FrmKljuc setupKey(services, g, kSetupKeyTitle, kKljucPrompt);
        expectAllFit(setupKey, name.c_str());
        FrmKljuc checkGroup(services, g, kSetupCheckTitle, kSetupCheckPrompt);
        expectAllFit(checkGroup, name.c_str());
    }
}

TEST_F(AppFixture, DesignFontIsAFaceWithTheDesignsMetricsWhereThereIsOne) {
    start();
    // The bold check holds whatever face is installed. Family and sizes are checked only where
    // Liberation Sans exists.
    const QFontInfo chosen(window->Command1->font());
    EXPECT_TRUE(chosen.bold());
    if (QFontDatabase::families().contains("Liberation Sans")) {
        // Metric-compatible with the design's face: nothing needs to be made smaller.
        EXPECT_EQ(chosen.family(), "Liberation Sans");
        EXPECT_DOUBLE_EQ(window->Command1->font().pointSizeF(), 8.25);
        EXPECT_DOUBLE_EQ(window->Option1->font().pointSizeF(), 8.25);
        EXPECT_FALSE(window->Option1->font().bold());
    }
}

// Without such a face the font of a window is made smaller, all its fonts alike, until its widest caption
// fits; the geometry stays.
TEST(Captions, AWindowWhoseCaptionIsTooWideGetsASmallerFont) {
    QWidget form;
    form.setFont(formFont());
    // The button shows a longer text than its design caption in an 89 x 17 box. The assertion
    // confirms that the first measured caption, the button's, overflows before fitting, so the
    // shrink is really exercised.
    auto* wide = new QPushButton(QStringLiteral("Počisti medij in mapo"), &form);
    wide->setGeometry(0, 0, 89, 17);
    wide->setFont(formFontBold());
    setDesignCaptions(wide, {QStringLiteral("Počisti mapo")});
    auto* label = new QLabel(QStringLiteral("Oznaka"), &form);
    label->setGeometry(0, 20, 105, 17);
    ASSERT_FALSE(measureCaptions(&form)[0].fits());

    // fitCaptions returns the scale it applied, and a value below 1 means the fonts were made
    // smaller.
    const double factor = fitCaptions(&form);
    EXPECT_LT(factor, 1.0);
    for (const CaptionFit& fit : measureCaptions(&form)) {
        EXPECT_TRUE(fit.fits()) << fit.text.toStdString();
    }
    // The geometry is unchanged and the button stays bold. The label ends at the button's size
    // because all fonts are scaled alike.
    EXPECT_EQ(wide->geometry(), QRect(0, 0, 89, 17));
    EXPECT_TRUE(wide->font().bold());
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), wide->font().pointSizeF());
    // The size must be a whole number of quarter points, e.g. 7.75 × 4 = 31, fmod 0.
    EXPECT_DOUBLE_EQ(std::fmod(wide->font().pointSizeF() * 4, 1.0), 0.0);  // quarter points
}

// A database folder too long for Label3 is shortened in its middle; the status lines show their beginning.
TEST_F(AppFixture, LongFolderAndStatusLinesShowTheirBeginning) {
    // Six repeats of the folder name make the path far wider than Label3 at any font size.
    const QString deep = inst.root.path() + "/ordinacija/" + QString("zelo-dolga-mapa/").repeated(6) + "baza";
    QDir().mkpath(deep);
    setSetting("Baze", "MDB", deep);
    setSetting("Arhiv", "LOKACIJA", "DISK");
    setSetting("Arhiv", "DISK", deep + "/arhivi");
    QDir().mkpath(deep + "/arhivi");
    start();
    // label3Caption and the tooltip keep the whole text, while the label shows the shortened one.
    EXPECT_EQ(window->label3Caption(), "Lokacija baze: " + deep);
    EXPECT_EQ(window->Label3->toolTip(), "Lokacija baze: " + deep);
    EXPECT_TRUE(window->Label3->text().startsWith("Lokacija baze: "));
    EXPECT_TRUE(window->Label3->text().endsWith("/baza"));
    // An ellipsis appears while both ends are kept, so the text is shortened in its middle.
    EXPECT_TRUE(window->Label3->text().contains(QChar(0x2026)));
    EXPECT_LE(window->Label3->fontMetrics().horizontalAdvance(window->Label3->text()),
              window->Label3->contentsRect().width());

    EXPECT_EQ(window->TextBaza->text(), "Baza podatkov ni prisotna");
    // Cursor 0 makes each line edit scroll to show the beginning of its text rather than the end.
    for (QLineEdit* line : {window->TextPogon, window->TextArhiv, window->TextBaza}) {
        EXPECT_EQ(line->cursorPosition(), 0) << line->objectName().toStdString();
    }
    // Long text set later still leaves the cursor at 0, and the tooltip repeats the whole text.
    window->setTextArhiv("Kopiranje arhiva na " + deep + "/arhivi ...");
    EXPECT_EQ(window->TextArhiv->cursorPosition(), 0);
    EXPECT_EQ(window->TextArhiv->toolTip(), window->TextArhiv->text());
}

}  // namespace
}  // namespace ma::test
