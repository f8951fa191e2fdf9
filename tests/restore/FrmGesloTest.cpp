// frmGeslo as a real dialog: what can be typed, where the focus goes, how it closes and what it hands back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "RestoreWorld.h"
#include "restore/FrmGeslo.h"
#include "restore/Obnovi.h"

namespace ma::test {
namespace {

// The fixture builds a real dialog over a recording installation. Prompts shown through inst are
// captured in inst.prompts.boxes and answered from its script, and the port keeps the value handed
// back in geslo.
class FrmGesloTest : public ::testing::Test {
  public:
    // Each call makes a new dialog, and assigning dlg destroys any earlier one. Controls are found
    // by object name: "Text1" is the entry, "Command1" is Potrdi, and "Command2" is Prekliči.
    void open() {
        dlg = std::make_unique<FrmGeslo>(services, g, port);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        text1 = dlg->findChild<QLineEdit*>("Text1");
        potrdi = dlg->findChild<QPushButton*>("Command1");
        preklici = dlg->findChild<QPushButton*>("Command2");
        ASSERT_TRUE(text1 && potrdi && preklici);
    }
    // Keys as the user types them: each goes to the control that has the focus.
    void type(const QString& keys) {
        // Each character goes to whatever widget has the focus at that moment. When the focus
        // moves in the middle of a string, for example after the sixth digit, the later keys go to
        // the new widget.
        for (const QChar c : keys) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
    }
    // Every recorded box must be a question titled "Obnavljanje". Their texts are returned in the
    // order they were shown.
    QStringList questions() const {
        QStringList result;
        for (const auto& box : inst.prompts.boxes) {
            EXPECT_EQ(box.kind, BoxKind::Question);
            EXPECT_EQ(box.title, "Obnavljanje");
            result.append(box.text);
        }
        return result;
    }

    // Members initialise in declaration order. g, port and services are all built from inst, and
    // port also uses g, so inst must stay declared first.
    Installation inst;
    Globals g = inst.globals();
    RecordingPort port{inst.fs, g};
    Services services = inst.services();
    std::unique_ptr<FrmGeslo> dlg;
    QLineEdit* text1 = nullptr;
    QPushButton* potrdi = nullptr;
    QPushButton* preklici = nullptr;
};

// The question asked whenever the dialog is about to close without a code being confirmed.
const QString kAbandon = QStringLiteral("Ali res želite prekiniti obnavljanje podatkov?");

TEST_F(FrmGesloTest, ControlsCaptionsAndOrder) {
    open();
    EXPECT_EQ(dlg->windowTitle(), "Obnavljanje - varnostno geslo");
    EXPECT_EQ(dlg->findChild<QLabel*>("Label1")->text(), "Vpišite geslo za instalacijo Medikanta:");
    EXPECT_EQ(potrdi->text(), "Potrdi");
    EXPECT_EQ(preklici->text(), "Prekliči");
    EXPECT_EQ(text1->text(), "");
    EXPECT_EQ(text1->echoMode(), QLineEdit::Normal);
    // The entry's text colour is checked as an exact RGB value.
    EXPECT_EQ(text1->palette().color(QPalette::Text), QColor(0, 0, 192));
    EXPECT_TRUE(potrdi->font().bold());
    // The design's size, unless no face is installed to measure the captions with (Qt's offscreen
    // platform on Windows brings none): then they are shrunk to fit whatever is drawn.
    if (!QFontDatabase::families().isEmpty()) {
        EXPECT_DOUBLE_EQ(potrdi->font().pointSizeF(), 8.25);
    }
    // Neither button is the default, so Enter pressed in the entry presses no button; the cases
    // below rely on this.
    EXPECT_FALSE(potrdi->isDefault());
    EXPECT_FALSE(preklici->isDefault());
    EXPECT_EQ(QApplication::focusWidget(), text1);
    // Tab order: the entry, "Prekliči", "Potrdi".
    QTest::keyClick(text1, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), preklici);
    QTest::keyClick(preklici, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), potrdi);
}

TEST_F(FrmGesloTest, OnlyDigitsAndBackspaceReachTheEntryAndNoMoreThanSix) {
    struct Case {
        const char* name;
        std::function<void(FrmGesloTest&)> keys;
        QString expected;
    };
    const QList<Case> cases = {
        {"letters, blanks and signs are refused", [](FrmGesloTest& t) { t.type("1a2 B3-x.,"); }, "123"},
        {"Backspace takes the last digit",
         [](FrmGesloTest& t) {
             t.type("123");
             QTest::keyClick(t.text1, Qt::Key_Backspace);
         },
         "12"},
        {"a seventh digit sent to the entry itself is refused",
         [](FrmGesloTest& t) { QTest::keyClicks(t.text1, "1234567"); }, "123456"},
        {"a seventh digit typed goes to Potrdi and nowhere else", [](FrmGesloTest& t) { t.type("1234567"); },
         "123456"},
        {"Enter and Esc in the entry do nothing",
         [](FrmGesloTest& t) {
             t.type("12");
             QTest::keyClick(t.text1, Qt::Key_Return);
             QTest::keyClick(t.text1, Qt::Key_Enter);
             QTest::keyClick(t.text1, Qt::Key_Escape);
         },
         "12"},
        {"text pasted from the clipboard is refused",
         [](FrmGesloTest& t) {
             QApplication::clipboard()->setText("123456");
             QTest::keyClick(t.text1, Qt::Key_V, Qt::ControlModifier);
             QTest::keyClick(t.text1, Qt::Key_Insert, Qt::ShiftModifier);
         },
         ""},
    };
    // open() replaces the dialog for each case, so every case starts from an empty entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        c.keys(*this);
        EXPECT_EQ(text1->text(), c.expected);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    }
}

TEST_F(FrmGesloTest, SixDigitsMoveTheFocusToPotrdiAndEnterConfirms) {
    // A value is set before opening to show it is overwritten: after confirming, geslo holds
    // exactly the typed digits.
    port.geslo = "stara";
    open();
    type("48151");
    EXPECT_EQ(QApplication::focusWidget(), text1);
    type("6");
    EXPECT_EQ(QApplication::focusWidget(), potrdi);
    // Return goes to Potrdi, which holds the focus. With six digits it closes the dialog without
    // asking anything.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(port.geslo, "481516");
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
}

TEST_F(FrmGesloTest, OnlyPotrdiHandsOverACodeEveryOtherClosingAsks) {
    enum class Closing { Potrdi, Preklici, CloseBox, Escape };
    struct Case {
        const char* name;
        QString previous;  // vrniGeslo when the dialog opens
        QString typed;
        Closing closing;
        // When an answer is set, the question kAbandon must be asked exactly once and is answered
        // with it.
        std::optional<Answer> answer;  // the answer to the question; none: no question expected
        QString handedOver;            // vrniGeslo afterwards
        bool stillOpen;
    };
    // The value an earlier showing left in vrniGeslo is emptied when the dialog opens: it can never be
    // taken for this showing's answer.
    const QList<Case> cases = {
        {"Potrdi with an empty entry, Yes", "", "", Closing::Potrdi, Answer::Yes, "EXIT", false},
        {"Potrdi with an empty entry, No", "prej", "", Closing::Potrdi, Answer::No, "", true},
        {"Potrdi with fewer than six digits hands them over", "", "123", Closing::Potrdi, {}, "123", false},
        {"Potrdi with the earlier code typed again hands it over",
         "654321",
         "654321",
         Closing::Potrdi,
         {},
         "654321",
         false},
        {"Prekliči with digits, No keeps them", "", "123", Closing::Preklici, Answer::No, "", true},
        {"Prekliči with digits, Yes", "", "123", Closing::Preklici, Answer::Yes, "EXIT", false},
        {"the close box with digits, No keeps them", "999999", "12", Closing::CloseBox, Answer::No, "", true},
        {"the close box with an empty entry, Yes", "", "", Closing::CloseBox, Answer::Yes, "EXIT", false},
        {"Prekliči with the earlier code typed again, Yes", "654321", "654321", Closing::Preklici,
         Answer::Yes, "EXIT", false},
        {"Prekliči with the earlier code typed again, No", "654321", "654321", Closing::Preklici, Answer::No,
         "", true},
        {"the close box with the earlier code typed again, Yes", "654321", "654321", Closing::CloseBox,
         Answer::Yes, "EXIT", false},
        {"Esc has no meaning", "", "12", Closing::Escape, {}, "", true},
    };
    // Boxes and the script are cleared for each case, and the answer is queued before the dialog
    // opens, so only this case's question can consume it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst.prompts.boxes.clear();
        inst.prompts.script.clear();
        if (c.answer) {
            inst.prompts.answer({*c.answer});
        }
        // Opening empties geslo. For example, "Potrdi with an empty entry, No" starts from "prej"
        // and ends with "", while a Yes answer leaves "EXIT" and closes the dialog.
        port.geslo = c.previous;
        open();
        type(c.typed);
        switch (c.closing) {
            case Closing::Potrdi:
                QTest::mouseClick(potrdi, Qt::LeftButton);
                break;
            case Closing::Preklici:
                QTest::mouseClick(preklici, Qt::LeftButton);
                break;
            case Closing::CloseBox:
                // close() stands in for the window's close box.
                dlg->close();
                break;
            case Closing::Escape:
                // Escape goes both to the focused entry and to Prekliči; neither may close the
                // dialog or ask the question.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                QTest::keyClick(preklici, Qt::Key_Escape);
                break;
        }
        EXPECT_EQ(questions(), c.answer ? QStringList{kAbandon} : QStringList{});
        EXPECT_EQ(port.geslo, c.handedOver);
        EXPECT_EQ(dlg->isVisible(), c.stillOpen);
        // A dialog kept open keeps the digits typed into it. After a No answer, the focus is back
        // on the entry.
        if (c.stillOpen) {
            EXPECT_EQ(text1->text(), c.typed);
            if (c.answer) {
                EXPECT_EQ(QApplication::focusWidget(), text1);
            }
        }
        // The dialog is destroyed before the next case, so no window is left showing when that
        // case's boxes are counted.
        dlg.reset();
    }
}

TEST_F(FrmGesloTest, EveryShowingStartsEmptyAndKeepsItsEntryWhileOpen) {
    open();
    // The design size is taken before the resize, because the check after reactivation compares
    // against it.
    const QSize designSize = dlg->frameGeometry().size();
    type("123");
    dlg->resize(600, 300);
    // Another window of the desktop takes the activation and gives it back: the entry stays, the size
    // returns to the design size.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    EXPECT_EQ(text1->text(), "123");
    EXPECT_EQ(dlg->frameGeometry().size(), designSize);

    // The same dialog shown again, and a new one: both begin empty, focused on the entry.
    inst.prompts.answer({Answer::Yes});
    dlg->close();
    // Showing the same object again must clear the entry, not only constructing a new dialog.
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    EXPECT_EQ(text1->text(), "");
    EXPECT_EQ(QApplication::focusWidget(), text1);
    dlg.reset();
    open();
    EXPECT_EQ(text1->text(), "");
}

TEST_F(FrmGesloTest, ControlsAndWindowFollowTheScaleFactors) {
    struct Case {
        float x, y;
        double widthPx, heightPx;
        QRect text1, potrdi;
    };
    const QList<Case> cases = {
        // Design screen: twips / 15.
        {1.0f, 1.0f, 640, 480, QRect(224, 8, 89, 19), QRect(120, 40, 89, 17)},
        // 1024 x 768: everything grows by 1.6, the entry keeps its height.
        {1.6f, 1.6f, 1024, 768, QRect(358, 13, 142, 19), QRect(192, 64, 142, 27)},
        // Wider but not taller: the controls stay at their design places.
        {1.25f, 1.0f, 800, 480, QRect(224, 8, 89, 19), QRect(120, 40, 89, 17)},
    };
    for (const Case& c : cases) {
        // The trace labels the cases 100, 160 and 125 by their horizontal factor.
        SCOPED_TRACE(c.x * 100);
        g.scaleX = c.x;
        g.scaleY = c.y;
        // The screen size is the one the dialog is centred on.
        inst.screen.widthPx = c.widthPx;
        inst.screen.heightPx = c.heightPx;
        open();
        EXPECT_EQ(text1->geometry(), c.text1);
        EXPECT_EQ(potrdi->geometry(), c.potrdi);
        // The outer size is the design size times the factors, and the window stands in the screen's middle.
        const QRect outer = dlg->frameGeometry();
        // Worked example at 1.6: 4884 × 1.6 / 15 = 520.96 rounds to 521, and 1380 × 1.6 / 15 =
        // 147.2 rounds to 147. The window then sits at ((1024 − 521) / 2, (768 − 147) / 2) = (251,
        // 310), using integer division.
        EXPECT_EQ(outer.size(), QSize(qRound(4884 * c.x / 15.0), qRound(1380 * c.y / 15.0)));
        EXPECT_EQ(outer.topLeft(),
                  QPoint((int(c.widthPx) - outer.width()) / 2, (int(c.heightPx) - outer.height()) / 2));
        dlg.reset();
    }
}

// The restore run with the real dialog, typed into as the user types.
class TypingPort : public RecordingPort {
  public:
    TypingPort(Services& services, const Globals& globals)
        : RecordingPort(services.fs, globals), services_(services), globals_(globals) {}
    // Each showing takes the next entry from typing, so typing must hold at least as many entries
    // as the restore shows dialogs. front() on an empty deque is undefined.
    void showGeslo() override {
        ++gesloShown;
        FrmGeslo dlg(services_, globals_, *this);
        const QString typed = typing.front();
        typing.pop_front();
        // Six digits are confirmed with Enter; fewer, or a code followed by "!", closed with "Prekliči".
        const bool confirm = typed.size() == 6;
        const QString keys = QString(typed).remove(QLatin1Char('!'));
        // exec() blocks, so the typing is queued to run once its event loop starts. dlg is
        // captured by reference, which holds because exec() returns only after the dialog closes.
        QTimer::singleShot(0, &dlg, [&dlg, keys, confirm] {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
            EXPECT_EQ(dlg.findChild<QLineEdit*>("Text1")->text(), "");
            for (const QChar c : keys) {
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            }
            if (confirm) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            } else {
                QTest::mouseClick(dlg.findChild<QPushButton*>("Command2"), Qt::LeftButton);
            }
        });
        dlg.exec();
    }
    std::deque<QString> typing;

  private:
    // Kept by reference: the Services object and the globals passed in must outlive the port.
    Services& services_;
    const Globals& globals_;
};

TEST(RestoreWithTheDialog, WrongCodesThenTheRightOneOrAbandoned) {
    struct Case {
        const char* name;
        QString earlier;             // vrniGeslo as an earlier restore left it
        std::deque<QString> typing;  // six digits are confirmed with Enter; "!" at the end: "Prekliči"
        // The comparison skips the first recorded box and checks every later one, in order.
        QStringList boxesAfterConfirmation;
        QString text2;  // empty: the report of success
    };
    const QString report = QStringLiteral(
        "Information | Obnavljanje | Obnavljanje baze iz arhiva 15.03.2026 "
        "uspešno zaključeno");
    const QString wrong = QStringLiteral("Error | Obnavljanje | Napačno geslo! Ponovno vpišite geslo!");
    const QString abandon = "Question | Obnavljanje | " + kAbandon;
    const QList<Case> cases = {
        {"a wrong code twice, then a right one",
         {},
         {RestoreWorld::wrongCode(0), RestoreWorld::wrongCode(1), RestoreWorld::code(7)},
         {wrong, wrong, report},
         {}},
        {"a wrong code, then abandoned",
         {},
         {RestoreWorld::wrongCode(0), "12"},
         {wrong, abandon},
         "\r\nNAVODILA"},
        // "Prekliči" never restores, even with the code of an earlier restore typed again.
        {"the earlier code typed again, then Prekliči",
         RestoreWorld::code(7),
         {RestoreWorld::code(7) + "!"},
         {abandon},
         "\r\nNAVODILA"},
        {"the earlier code typed again, then Potrdi",
         RestoreWorld::code(7),
         {RestoreWorld::code(7)},
         {report},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreWorld w;
        Services services = w.inst.services();
        TypingPort port(services, w.g);
        port.kind = w.port.kind;
        // The port's location and drive are both set to the world's target.
        port.location = port.drive = w.target;
        port.typing = c.typing;
        port.geslo = c.earlier;

        // Runs the whole restore. The restore asks for the code through TypingPort::showGeslo,
        // once per entry in typing.
        Command2_Click(services, w.g, port);

        EXPECT_EQ(w.boxes().mid(1), c.boxesAfterConfirmation);
        // One dialog is shown per typed entry, so no entry is left unused and none is missing.
        EXPECT_EQ(port.gesloShown, int(c.typing.size()));
        if (c.text2.isEmpty()) {
            EXPECT_EQ(readFile(w.db("medikant.mdb")), w.archived);
            // On success, the database equals the archived one, and the code handed back is the
            // last typed one without its "!".
            EXPECT_EQ(port.geslo, QString(c.typing.back()).remove('!'));
        } else {
            EXPECT_EQ(port.text2Value, c.text2);
            // On abandoning, "EXIT" is handed back and the database keeps its original contents.
            EXPECT_EQ(port.geslo, "EXIT");
            EXPECT_EQ(w.databaseContents(), Contents({{"medikant.mdb", w.original}}));
        }
    }
}

}  // namespace
}  // namespace ma::test
