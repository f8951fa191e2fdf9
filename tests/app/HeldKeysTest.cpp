// One press is one press, and a held key clicks once: a press is taken for a repeat by the system's word
// where the system gives one (Windows: the key was down before), by Qt's mark where it gives none.
#include <QKeyEvent>
#include <QMessageBox>
#include <QWindow>
#include <deque>

#include "AppFixture.h"
#include "app/HeldKeys.h"

namespace ma::test {
namespace {

struct HeldKeyCase {
    const char* name;
    std::optional<bool> systemSays;  // what the system says of the press: repeat, a press of its own, nothing
    bool qtMarksRepeat;
    Qt::Key key;
    bool clicks;
};

class HeldKeysTest : public AppFixture, public ::testing::WithParamInterface<HeldKeyCase> {};

// "Izhod" has the focus; the key reaches the window as the window system delivers it: the window first, then
// the button. Enter clicks on its press, Space on its release.
TEST_P(HeldKeysTest, APressClicksOnceWhatever) {
    const HeldKeyCase& c = GetParam();
    start();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(window->uraEnabled());
    inst.prompts.boxes.clear();  // "Izberite lokacijo arhiva!": nothing is stored here
    window->Command3->setFocus();
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);

    HeldKeys::install();
    HeldKeys* filter = HeldKeys::instance();
    ASSERT_NE(filter, nullptr);
    const auto systemSaysBefore = filter->systemSays;
    std::deque<std::optional<bool>> notes{c.systemSays};
    filter->systemSays = [&notes](std::uint32_t key, bool take) -> std::optional<bool> {
        EXPECT_EQ(key, 0x0du);
        if (notes.empty()) {
            return std::nullopt;
        }
        const std::optional<bool> said = notes.front();
        if (take) {
            notes.pop_front();
        }
        return said;
    };
    const QString text = c.key == Qt::Key_Return ? QString("\r") : QString(" ");
    const auto send = [&](QEvent::Type type, bool autoRepeat) {
        QKeyEvent event(type, c.key, Qt::NoModifier, 0x1c, 0x0d, 0, text, autoRepeat);
        QApplication::sendEvent(handle, &event);
    };
    if (c.qtMarksRepeat) {
        send(QEvent::KeyRelease, true);  // Qt sends a release before each press it takes for a repeat
    }
    send(QEvent::KeyPress, c.qtMarksRepeat);
    send(QEvent::KeyRelease, false);
    filter->systemSays = systemSaysBefore;

    EXPECT_EQ(!window->isVisible(), c.clicks);
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());
    EXPECT_TRUE(notes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    HeldKeys, HeldKeysTest,
    ::testing::Values(
        // Qt missed the key's release (Windows: it went to a box that was gone): the system knows better.
        HeldKeyCase{"EnterMarkedARepeatByQtAloneClicks", false, true, Qt::Key_Return, true},
        HeldKeyCase{"SpaceMarkedARepeatByQtAloneClicks", false, true, Qt::Key_Space, true},
        // Qt forgot the key was held (the application was inactive for a moment): the repeat clicks nothing.
        HeldKeyCase{"EnterHeldByTheSystemsWordClicksNothing", true, false, Qt::Key_Return, false},
        HeldKeyCase{"SpaceHeldByTheSystemsWordClicksNothing", true, false, Qt::Key_Space, false},
        // Where the system says nothing, Qt's mark decides.
        HeldKeyCase{"EnterRepeatedClicksNothing", std::nullopt, true, Qt::Key_Return, false},
        HeldKeyCase{"EnterPressedClicks", std::nullopt, false, Qt::Key_Return, true},
        HeldKeyCase{"SpacePressedClicks", std::nullopt, false, Qt::Key_Space, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A press sent on in the place of one Qt took for a repeat may open a box (a run's question): in that box a
// held Enter is still a repeat, and a new press answers it.
TEST(HeldKeys, ThePressSentOnLeavesTheKeysOfItsBoxesLookedAt) {
    HeldKeys::install();
    HeldKeys* filter = HeldKeys::instance();
    ASSERT_NE(filter, nullptr);
    const auto systemSaysBefore = filter->systemSays;
    std::deque<bool> notes;
    filter->systemSays = [&notes](std::uint32_t, bool take) -> std::optional<bool> {
        if (notes.empty()) {
            return std::nullopt;
        }
        const bool said = notes.front();
        if (take) {
            notes.pop_front();
        }
        return said;
    };
    const auto enter = [](QWindow* window, bool qtMarksRepeat) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 0x1c, 0x0d, 0, "\r", qtMarksRepeat);
        QApplication::sendEvent(window, &event);
    };

    QWidget window;
    auto* button = new QPushButton("Arhiviraj", &window);
    button->setAutoDefault(true);  // Enter clicks it, as the window's buttons
    bool boxShown = false;
    int boxAnswer = -1;
    QObject::connect(button, &QPushButton::clicked, &window, [&] {
        QMessageBox box(QMessageBox::Question, "Arhiviranje", "Ali želite arhivirati podatke?",
                        QMessageBox::Yes | QMessageBox::No);
        QTimer::singleShot(0, &box, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            boxShown = true;
            notes = {true};  // the Enter held since it started the run
            enter(box.windowHandle(), true);
            EXPECT_TRUE(box.isVisible());
            notes = {false};  // a new press
            enter(box.windowHandle(), false);
        });
        boxAnswer = box.exec();
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    button->setFocus();
    notes = {false};  // a new press that Qt took for a repeat
    enter(window.windowHandle(), true);
    filter->systemSays = systemSaysBefore;
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(boxAnswer, QMessageBox::Yes);
}

}  // namespace
}  // namespace ma::test
