// What the staff are told of the last run: the remembered outcome, the logon notice through the real window,
// and the same text in red in the main window's Text2 at its start, until the next success.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "Doubles.h"
#include "Night.h"
#include "app/FrmArhiv.h"
#include "app/StatusMonitor.h"
#include "notices/LastRun.h"
#include "notices/NoticeWindow.h"

namespace ma::test {
namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(8, 0));

struct NoticeCase {
    const char* name;
    std::function<void(MemorySettings&)> arrange;
    QString text;  // empty: silent
};

void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class LogonNoticeText : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(LogonNoticeText, TellsAFailureOrAStaleArchiveAndIsSilentOtherwise) {
    MemorySettings settings;
    settings.values["Arhiv/LOKACIJA"] = "ZIP";
    settings.values["Arhiv/ZadnjiArhiv"] = "12.12.2026 19:31:02";
    GetParam().arrange(settings);
    EXPECT_EQ(logonNoticeText(settings, kNow, 7), GetParam().text);
}

const QString kFailed =
    "Nočno arhiviranje 13. 12. 2026 ob 19.30 ni uspelo: Pogon e: ni pripravljen! Vstavite zunanji medij in "
    "pritisnite gumb ARHIVIRAJ.";

void failed(MemorySettings& s) {
    s.values["Arhiv/ZadnjiNeuspeh"] = "13.12.2026 19:30:00";
    s.values["Arhiv/ZadnjiNeuspehStatus"] = "2";
    s.values["Arhiv/ZadnjiNeuspehOpis"] = kFailed;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LogonNoticeText,
    ::testing::Values(
        NoticeCase{"FreshSuccess", [](MemorySettings&) {}, ""},
        NoticeCase{"NeverArchivedNorFailed", [](MemorySettings& s) { s.values.remove("Arhiv/ZadnjiArhiv"); },
                   ""},
        NoticeCase{"Failed", failed, kFailed},
        NoticeCase{
            "StaleOnAStick", [](MemorySettings& s) { s.values["Arhiv/ZadnjiArhiv"] = "05.12.2026 19:31:02"; },
            "Zadnji arhiv je bil izdelan 5. 12. 2026 ob 19.31, pred 9 dnevi. Vstavite zunanji medij in "
            "pritisnite gumb ARHIVIRAJ."},
        NoticeCase{"StaleInAFolder",
                   [](MemorySettings& s) {
                       s.values["Arhiv/LOKACIJA"] = "DISK";
                       s.values["Arhiv/ZadnjiArhiv"] = "05.12.2026 19:31:02";
                   },
                   "Zadnji arhiv je bil izdelan 5. 12. 2026 ob 19.31, pred 9 dnevi. Odprite program Medikant "
                   "Arhiv in pritisnite gumb ARHIVIRAJ."},
        NoticeCase{"FailedAndStale",
                   [](MemorySettings& s) {
                       failed(s);
                       s.values["Arhiv/ZadnjiArhiv"] = "06.12.2026 19:31:02";
                   },
                   kFailed + " Zadnji arhiv je bil izdelan 6. 12. 2026 ob 19.31, pred 8 dnevi."},
        NoticeCase{"OldButWithinTheLimit",
                   [](MemorySettings& s) {
                       s.values["Arhiv/ZadnjiArhiv"] = "12.12.2026 19:31:02";
                       s.values["Arhiv/LOKACIJA"] = "";
                   },
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogonNoticeText, CountsDaysInSlovene) {
    MemorySettings settings;
    settings.values["Arhiv/ZadnjiArhiv"] = "13.12.2026 19:31:02";
    EXPECT_TRUE(logonNoticeText(settings, kNow, 0).contains("pred 1 dnevom."));
    settings.values["Arhiv/ZadnjiArhiv"] = "12.12.2026 19:31:02";
    EXPECT_TRUE(logonNoticeText(settings, kNow, 0).contains("pred 2 dnevoma."));
}

// The unattended run remembers a failure and the next success clears it; ZadnjiArhiv stays as it was.
TEST(LastRun, AFailureIsRememberedUntilTheNextSuccess) {
    Night night;
    night.inst.drives.find(night.stick)->ready = false;
    EXPECT_EQ(night.run(), kExitDriveNotReady);
    const std::optional<LastFailure> failure = lastFailure(night.inst.settings);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->when, "12.12.2026 10:30:15");
    EXPECT_EQ(failure->status, 2);
    EXPECT_EQ(failure->text, "Nočno arhiviranje 12. 12. 2026 ob 10.30 ni uspelo: Pogon " + night.stick +
                                 " ni pripravljen! Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ.");
    EXPECT_EQ(night.inst.settings.get("Arhiv", "ZadnjiArhiv"), "");

    night.inst.drives.find(night.stick)->ready = true;
    EXPECT_EQ(night.run(), kExitArchived);
    EXPECT_FALSE(lastFailure(night.inst.settings));
    EXPECT_EQ(night.inst.settings.get("Arhiv", "ZadnjiArhiv"), "12.12.2026 10:30:15");
}

// The real window: after a success nothing is shown; after a failure or for a stale archive the window
// shows the notice, and its button opens the utility and closes the notice.
TEST(LogonNoticeWindow, ShowsTheNoticeAndItsButtonOpensTheUtility) {
    EXPECT_EQ(logonNotice(QString(), [] {}), nullptr);

    int opened = 0;
    std::unique_ptr<NoticeWindow> window = logonNotice(kFailed, [&opened] { ++opened; });
    ASSERT_NE(window, nullptr);
    window->placeInCorner();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->message()->text(), kFailed);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));  // no button of its own in the task bar
    EXPECT_EQ(window->openButton()->text(), "Odpri Medikant Arhiv");
    EXPECT_TRUE(window->openButton()->isDefault());

    int closed = 0;
    QObject::connect(window.get(), &NoticeWindow::closed, [&closed] { ++closed; });
    QTest::mouseClick(window->openButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed, 1);  // the notice's process ends with it
}

// The main window tells the same at its start, in red after the instructions, and black text follows it.
TEST(LogonNoticeWindow, TheMainWindowShowsTheNoticeInRedAtItsStart) {
    Installation inst;
    inst.settings.values["Arhiv/LOKACIJA"] = "DISK";
    inst.settings.values["Arhiv/DISK"] = inst.root.path();
    inst.settings.values["Arhiv/ZadnjiNeuspeh"] = "13.12.2026 19:30:00";
    inst.settings.values["Arhiv/ZadnjiNeuspehStatus"] = "2";
    inst.settings.values["Arhiv/ZadnjiNeuspehOpis"] = kFailed;
    inst.writeDatabase();
    Services services = inst.services();
    FrmArhiv window(services);
    ASSERT_TRUE(window.Form_Load());
    window.Form_Activate();

    const QString shown = window.Text2->toPlainText();
    ASSERT_TRUE(shown.endsWith(kFailed)) << shown.toStdString();
    const QTextBlock last = window.Text2->document()->lastBlock();
    EXPECT_EQ(last.begin().fragment().charFormat().foreground().color(), kRed);

    window.Text2_Click();
    const QTextBlock again = window.Text2->document()->lastBlock();
    EXPECT_NE(again.begin().fragment().charFormat().foreground().color(), kRed);
}

// A run of the window's "Arhiviraj" is remembered as the nightly one is: its failure told at the next logon,
// and its success clearing it.
TEST(LastRun, TheWindowsRunIsRememberedToo) {
    Installation inst;
    const QString stick = inst.addRemovable("USB");
    inst.settings.values["Arhiv/LOKACIJA"] = "ZIP";
    inst.settings.values["Arhiv/ZIP"] = stick;
    inst.writeDatabase();
    Services services = inst.services();
    {
        FrmArhiv window(services);
        ASSERT_TRUE(window.Form_Load());
        window.Form_Activate();
        inst.drives.find(stick)->ready = false;
        window.Command1_Click();
    }
    const std::optional<LastFailure> failure = lastFailure(inst.settings);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, 2);
    EXPECT_TRUE(failure->text.startsWith("Arhiviranje 12. 12. 2026 ob 10.30 ni uspelo: Pogon " + stick +
                                         " ni pripravljen!"))
        << failure->text.toStdString();

    // Started again with the stick in: the notice stands in Text2 until "Arhiviraj" succeeds.
    inst.drives.find(stick)->ready = true;
    FrmArhiv window(services);
    ASSERT_TRUE(window.Form_Load());
    window.Form_Activate();
    EXPECT_TRUE(window.Text2->toPlainText().endsWith(failure->text));
    window.Command1_Click();
    EXPECT_FALSE(lastFailure(inst.settings)) << inst.logLines().join('\n').toStdString();
    EXPECT_FALSE(window.Text2->toPlainText().contains(failure->text));
}

}  // namespace
}  // namespace ma::test
