// frmKljuc as a real dialog: its texts and entry, and how each way of closing it answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Doubles.h"
#include "dialogs/FrmKljuc.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("0123456789abcdef0123456789abcd"));

class FrmKljucTest : public ::testing::Test {
  public:
    // Shows the restore's key dialog modally and acts on it, as the user would, once it is active.
    std::optional<QString> ask(const std::function<void(FrmKljuc&)>& act, const QString& previous = {}) {
        QTimer::singleShot(0, [act] {
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
            auto* dialog = qobject_cast<FrmKljuc*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            ASSERT_TRUE(QTest::qWaitFor([dialog] { return dialog->Text1->hasFocus(); }));
            act(*dialog);
        });
        return askArchiveKey(nullptr, services, g, previous);
    }

    Installation inst;
    Globals g = inst.globals();
    Services services = inst.services();
};

TEST_F(FrmKljucTest, ShowsTheRestoresTextsAndAMonospaceEntryThatHoldsAWholeKey) {
    FrmKljuc dialog(services, g);
    EXPECT_EQ(dialog.windowTitle(), "Obnavljanje - šifrirni ključ");
    EXPECT_EQ(dialog.Label1->text(), "Vpišite šifrirni ključ z obnovitvenega lista:");
    EXPECT_EQ(dialog.Command1->text(), "Potrdi");
    EXPECT_EQ(dialog.Command2->text(), "Prekliči");
    EXPECT_TRUE(dialog.Command1->isDefault());
    EXPECT_TRUE(QFontInfo(dialog.Text1->font()).fixedPitch());
    EXPECT_EQ(dialog.Text1->echoMode(), QLineEdit::Normal);
    // The whole key, with its dashes, is seen at once.
    const int room = dialog.Text1->contentsRect().width() - 8;
    EXPECT_LE(dialog.Text1->fontMetrics().horizontalAdvance(kKey), room);
    // Design geometry at 15 twips per pixel.
    EXPECT_EQ(dialog.Text1->geometry(), QRect(8, 32, 340, 24));
    EXPECT_EQ(dialog.Command1->geometry(), QRect(160, 68, 89, 17));

    if (QFontDatabase::families().contains("Liberation Sans")) {
        // Every caption fits in the design font: nothing was made smaller.
        EXPECT_DOUBLE_EQ(dialog.Label1->font().pointSizeF(), 8.25);
        EXPECT_DOUBLE_EQ(dialog.Text1->font().pointSizeF(), 10);
    }

    FrmKljuc setup(services, g, "Šifriranje arhiva - kontrolna skupina", "Vpišite zadnjo skupino:");
    EXPECT_EQ(setup.windowTitle(), "Šifriranje arhiva - kontrolna skupina");
    EXPECT_EQ(setup.Label1->text(), "Vpišite zadnjo skupino:");
}

// Each way out: what is typed comes back as typed (in capitals) on Enter or "Potrdi", nothing on a cancel.
TEST_F(FrmKljucTest, EachWayOfClosingAnswers) {
    const QString lower = kKey.toLower();
    struct Case {
        const char* what;
        std::function<void(FrmKljuc&)> act;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"typed, Enter in the entry",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, lower);
             QTest::keyClick(d.Text1, Qt::Key_Return);
         },
         kKey},
        {"typed, Potrdi clicked",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, "abcd efgh");
             QTest::mouseClick(d.Command1, Qt::LeftButton);
         },
         QStringLiteral("ABCD EFGH")},
        {"nothing typed, Enter", [](FrmKljuc& d) { QTest::keyClick(d.Text1, Qt::Key_Enter); }, QString()},
        {"typed, Esc",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, lower);
             QTest::keyClick(d.Text1, Qt::Key_Escape);
         },
         std::nullopt},
        {"typed, Prekliči clicked",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, lower);
             QTest::mouseClick(d.Command2, Qt::LeftButton);
         },
         std::nullopt},
        {"Enter on the focused Prekliči",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, lower);
             d.Command2->setFocus();
             QTest::keyClick(d.Command2, Qt::Key_Return);
         },
         std::nullopt},
        {"the close box",
         [&](FrmKljuc& d) {
             QTest::keyClicks(d.Text1, lower);
             d.close();
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(c.act), c.expected) << c.what;
    }
}

// A key asked for again keeps what was typed, with the cursor at its end, so that only the mistake is mended.
TEST_F(FrmKljucTest, AnEarlierEntryIsPutBackToBeCorrected) {
    const QString previous = kKey.left(30);
    const std::optional<QString> answer = ask(
        [&](FrmKljuc& d) {
            EXPECT_EQ(d.Text1->text(), previous);
            EXPECT_EQ(d.Text1->cursorPosition(), previous.size());
            QTest::keyClicks(d.Text1, kKey.mid(30));
            QTest::keyClick(d.Text1, Qt::Key_Return);
        },
        previous);
    EXPECT_EQ(answer, kKey);
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
}

}  // namespace
}  // namespace ma::test
