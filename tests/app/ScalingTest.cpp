/*
 * Checks how forms designed in twips are scaled to the screen: the factors computed from the
 * screen's size, how ScaleFormControls treats each kind of control, and the main window's geometry
 * and captions once it has started. Scaled positions are kept as twip properties such as twipLeft,
 * twipHeight and twipX2, which the tests read back, and pixel geometry then follows at 15 twips a
 * pixel.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AppFixture.h"

namespace ma::test {
namespace {

TEST(Scaling, FactorsFromTheScreen) {
    struct Case {
        double tx, ty, w, h;
        float x, y;
    };
    // The last two arguments are the screen's size in twips, built with the rounded twips per
    // pixel. Each expected factor is that size over 9600 wide and 7200 high. For example, 1024 ×
    // 15 = 15360 and 15360 / 9600 = 1.6; for the 12-twip screen, 1024 × 12 = 12288 and 12288 /
    // 7200 = 1024/600.
    const QList<Case> cases = {
        {15, 15, 1024, 768, 1.6f, 1.6f},    {15, 15, 800, 600, 1.25f, 1.25f},
        {15, 15, 640, 480, 1.0f, 1.0f},     {12, 12, 1280, 1024, 1.6f, 1024.0f / 600.0f},
        {14.6, 15.2, 640, 480, 1.0f, 1.0f},  // rounded to whole twips per pixel first
    };
    for (const Case& c : cases) {
        const ScaleFactors f =
            computeScaleFactors(c.tx, c.ty, c.w * std::round(c.tx), c.h * std::round(c.ty));
        EXPECT_FLOAT_EQ(f.x, c.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(f.y, c.y) << c.w << "x" << c.h;
    }
}

// A small form with one control of each kind that scaling treats differently.
struct Form {
    QWidget form;
    QPushButton* button = new QPushButton(&form);
    QComboBox* combo = new QComboBox(&form);
    QLineEdit* text = new QLineEdit(&form);
    QLabel* parked = new QLabel(&form);
    QLabel* farParked = new QLabel(&form);
    QWidget* line = new QWidget(&form);
    QLabel* free = new QLabel(&form);  // no geometry of its own
    Form() {
        setTwipGeometry(button, 120, 3360, 1332, 252);
        setTwipGeometry(combo, 4320, 240, 972, 288);
        setTwipGeometry(text, 2760, 600, 4332, 288);
        // Parked controls sit far to the left. The expected values show 600 twips past −75000
        // becoming 600 × 1.6 − 75000, while −76000 ends at −1000 × 1.6 = −1600.
        setTwipGeometry(parked, -75000 + 600, 100, 300, 300);
        setTwipGeometry(farParked, -76000, 100, 300, 300);
        setLineEnds(line, 100, 200, 1100, 200);
        free->setGeometry(3, 4, 5, 6);
    }
    double p(QWidget* w, const char* name) { return w->property(name).toDouble(); }
};

TEST(Scaling, ControlsByKind) {
    Form f;
    // X grows by 1.6 and Y by 1.5, so the button's left goes from 120 to 192 and its height from
    // 252 to 378.
    ScaleFormControls(&f.form, 1.6f, 1.5f);
    EXPECT_DOUBLE_EQ(f.p(f.button, "twipLeft"), 120 * 1.6f);
    EXPECT_DOUBLE_EQ(f.p(f.button, "twipHeight"), 252 * 1.5f);
    // Combo and text boxes keep their height.
    EXPECT_DOUBLE_EQ(f.p(f.combo, "twipWidth"), 972 * 1.6f);
    EXPECT_DOUBLE_EQ(f.p(f.combo, "twipHeight"), 288);
    EXPECT_DOUBLE_EQ(f.p(f.text, "twipHeight"), 288);
    EXPECT_DOUBLE_EQ(f.p(f.text, "twipTop"), 600 * 1.5f);
    // Parked controls stay parked.
    EXPECT_DOUBLE_EQ(f.p(f.parked, "twipLeft"), 600 * 1.6f - 75000);
    EXPECT_DOUBLE_EQ(f.p(f.farParked, "twipLeft"), -1000 * 1.6f);
    // Lines scale their ends.
    EXPECT_DOUBLE_EQ(f.p(f.line, "twipX2"), 1100 * 1.6f);
    EXPECT_DOUBLE_EQ(f.p(f.line, "twipY1"), 200 * 1.5f);
    // A control without geometry is passed over.
    EXPECT_EQ(f.free->geometry(), QRect(3, 4, 5, 6));
}

TEST(Scaling, NothingUnlessBothFactorsExceedOne) {
    // Each pair leaves at least one factor at or below one, and every pair must leave the button's
    // width and the parked left as designed.
    for (const auto& [x, y] :
         QList<std::pair<float, float>>{{1.0f, 1.0f}, {1.6f, 1.0f}, {1.0f, 1.6f}, {0.8f, 0.8f}}) {
        Form f;
        ScaleFormControls(&f.form, x, y);
        EXPECT_DOUBLE_EQ(f.p(f.button, "twipWidth"), 1332);
        EXPECT_DOUBLE_EQ(f.p(f.parked, "twipLeft"), -75000 + 600);
    }
}

TEST_F(AppFixture, MainWindowScalesToTheScreen) {
    inst.screen.widthPx = 1024;
    inst.screen.heightPx = 768;
    start();
    EXPECT_FLOAT_EQ(window->globals().scaleX, 1.6f);
    // Command1 at 120, 3360, 1332 x 252 twips, times 1.6, at 15 twips a pixel.
    EXPECT_EQ(window->Command1->geometry(), QRect(13, 358, 142, 27));
    // The drive list keeps its design height of 288 twips.
    EXPECT_EQ(window->ComboZIP->height(), 19);
    // 7944 × 1.6 / 15 = 847.36, which rounds to 847; less qRound(99 / 15) = 7, that gives 840
    // pixels.
    EXPECT_EQ(window->width(), qRound(7944 * 1.6 / 15) - qRound(99 / 15.0));
}

TEST_F(AppFixture, ControlsHaveTheirNamesAndCaptions) {
    start();
    const QList<std::pair<const char*, QString>> captions = {{"Command1", "Arhiviraj"},
                                                             {"Command2", "Obnovi"},
                                                             {"Command4", "Počisti medij"},
                                                             {"Command3", "Izhod"}};
    for (const auto& [name, caption] : captions) {
        auto* b = window->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->text(), caption);
        EXPECT_TRUE(b->font().bold());
    }
    EXPECT_EQ(window->ComboZIP->palette().color(QPalette::Text), QColor(0, 0, 192));
    // Unscaled on the fixture's default screen: 120/15 = 8, 3360/15 = 224, 1332/15 = 88.8 → 89,
    // and 252/15 = 16.8 → 17.
    EXPECT_EQ(window->Command1->geometry(), QRect(8, 224, 89, 17));
}

}  // namespace
}  // namespace ma::test
