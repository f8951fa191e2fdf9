// The drive list as staff meet it: sticks plugged in and pulled while the window is up, each shown by the
// name the desktop gives its volume. A stick is a removable drive backed by a temp folder. The same program
// runs offscreen and on a virtual display with a window manager (scripts/with-window-manager).
#include "AppFixture.h"

namespace ma::test {
namespace {

class DriveList : public AppFixture {
  public:
    void SetUp() override { inst.writeDatabase(); }

    // Loads and shows the window and waits until its first activation has run.
    void open(int statusInterval = 20) {
        ASSERT_TRUE(load());
        window->Ura->setInterval(statusInterval);
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startPending(); }));
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QCoreApplication::processEvents();
    }
    void storeZip(const QString& drive) {
        setSetting("Arhiv", "LOKACIJA", "ZIP");
        setSetting("Arhiv", "ZIP", drive);
    }
    // The desktop mounts a stick, and unmounts it.
    QString stickPath(const QString& label) const { return inst.root.path() + "/media/" + label; }
    QString plugIn(const QString& label) { return inst.addRemovable(label); }
    void pull(const QString& stick) {
        inst.drives.drives.removeIf([&](const FakeDrives::Drive& d) { return d.name == stick; });
    }
    // The drives the list offers (their whole names) and the names it shows.
    QStringList listed() const {
        QStringList drives;
        for (int i = 0; i < window->ComboZIP->count(); ++i) {
            drives << window->ComboZIP->itemData(i).toString();
        }
        return drives;
    }
    QStringList shown() const {
        QStringList names;
        for (int i = 0; i < window->ComboZIP->count(); ++i) {
            names << window->ComboZIP->itemText(i);
        }
        return names;
    }
    QString selected() const { return window->ComboZIP->currentData().toString(); }
    QString focusName() const {
        return window->focusWidget() ? window->focusWidget()->objectName() : QStringLiteral("(none)");
    }
    void expectIdle() {
        window->checkIdle();
        EXPECT_EQ(window->idleViolations(), 0);
    }
};

// The window said "insert the stick and press ARHIVIRAJ": doing just that works without a restart.
TEST_F(DriveList, AStickPluggedInAfterTheWindowOpenedIsOfferedAndTakesTheArchive) {
    open();
    ASSERT_EQ(boxTexts(), QStringList{"Izberite lokacijo arhiva!"});
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(focusName(), "Command1");

    const QString stick = plugIn("KLJUC");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{stick}; }));
    EXPECT_EQ(shown(), QStringList{"KLJUC"});
    EXPECT_EQ(window->ComboZIP->itemData(0, Qt::ToolTipRole).toString(), stick);
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);  // nothing stored: the user chooses

    // Back to the list with the keyboard, the stick chosen with the arrow key.
    QTest::keyClick(window->Command1, Qt::Key_Backtab);
    ASSERT_EQ(focusName(), "ComboZIP");
    QTest::keyClick(window->ComboZIP, Qt::Key_Down);
    EXPECT_EQ(selected(), stick);
    EXPECT_EQ(window->ComboZIP->toolTip(), stick);
    inst.prompts.boxes.clear();
    QTest::mouseClick(window->Command1, Qt::LeftButton);

    EXPECT_TRUE(inst.prompts.boxes.size() >= 2);
    EXPECT_EQ(boxTexts().value(0), "Ali želite arhivirati podatke?");
    EXPECT_TRUE(boxTexts().contains("Arhiviranje uspešno zaključeno"))
        << boxTexts().join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(stick + "/arhiv.rar"));
    EXPECT_EQ(inst.settings.get("Arhiv", "LOKACIJA"), "ZIP");
    EXPECT_EQ(inst.settings.get("Arhiv", "ZIP"), stick);
    // The settings and the log keep the whole mount point.
    EXPECT_TRUE(inst.logLines().join('\n').contains(stick));
    EXPECT_TRUE(window->TextArhiv->text().startsWith("Na mediju je arhiv z dne "));
    expectIdle();
}

// The stick of the last archive, not plugged in at start-up, is taken up as soon as it is there, while the
// focus waits in the drive list (where the status timer rests).
TEST_F(DriveList, AStoredStickPluggedInLateIsSelectedByItself) {
    const QString stick = stickPath("KLJUC");
    storeZip(stick);
    open();
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(focusName(), "ComboZIP");
    EXPECT_TRUE(window->targetLocation().isEmpty());
    EXPECT_FALSE(window->Ura->isActive());

    plugIn("KLJUC");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->targetLocation() == stick; }));
    EXPECT_EQ(selected(), stick);
    EXPECT_EQ(window->ComboZIP->currentText(), "KLJUC");
    EXPECT_EQ(window->targetDrive(), stick);
    EXPECT_EQ(window->TextPogon->toolTip(), "Pogon " + stick + " je pripravljen");
    EXPECT_TRUE(window->TextPogon->text().endsWith(" je pripravljen"));
    EXPECT_EQ(window->TextArhiv->text(), "Na mediju ni arhiva!");
    EXPECT_EQ(focusName(), "ComboZIP");
    EXPECT_TRUE(boxTexts().isEmpty());
    expectIdle();

    // Leaving the list now takes the stick without a word.
    QTest::keyClick(window->ComboZIP, Qt::Key_Tab);
    EXPECT_TRUE(boxTexts().isEmpty());
    EXPECT_EQ(window->targetLocation(), stick);
    EXPECT_TRUE(window->Ura->isActive());
    expectIdle();
}

// A pulled stick leaves the list (the drive line says so); plugged in again it is the target again. Other
// sticks come and go without changing the choice.
TEST_F(DriveList, APulledStickLeavesTheListAndComesBackSelected) {
    const QString stick = plugIn("KLJUC");
    const QString other = plugIn("DRUGI");
    storeZip(stick);
    open();
    ASSERT_EQ(selected(), stick);
    EXPECT_EQ(focusName(), "Command1");
    EXPECT_TRUE(window->Ura->isActive());

    pull(stick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == QStringList{other}; }));
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);
    EXPECT_EQ(window->TextPogon->toolTip(), "Pogon " + stick + " ni pripravljen");
    EXPECT_TRUE(window->TextPogon->text().endsWith(" ni pripravljen"));
    EXPECT_TRUE(window->TextArhiv->text().isEmpty());
    EXPECT_EQ(window->targetLocation(), stick);
    expectIdle();

    inst.drives.add(stick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selected() == stick; }));
    EXPECT_EQ(listed(), (QStringList{other, stick}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->TextPogon->text().endsWith(" je pripravljen"); }));

    pull(other);
    const QString third = plugIn("TRETJI");
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed() == (QStringList{stick, third}); }));
    EXPECT_EQ(selected(), stick);
    EXPECT_EQ(window->targetLocation(), stick);
    EXPECT_TRUE(boxTexts().isEmpty());
    expectIdle();
}

// The list is brought up to date as it opens and before its choice is checked, whatever the timers did.
TEST_F(DriveList, TheListIsUpToDateWhenItOpensAndWhenItIsLeft) {
    const QString stored = stickPath("KLJUC");
    storeZip(stored);
    open(3600 * 1000);  // no tick of the timers in this test
    ASSERT_EQ(focusName(), "ComboZIP");

    const QString other = plugIn("DRUGI");
    EXPECT_TRUE(listed().isEmpty());
    window->ComboZIP->showPopup();
    EXPECT_EQ(listed(), QStringList{other});
    EXPECT_EQ(window->ComboZIP->currentIndex(), -1);
    window->ComboZIP->hidePopup();

    // The stored stick comes: leaving the list takes it instead of asking for a drive.
    plugIn("KLJUC");
    EXPECT_EQ(listed(), QStringList{other});
    QTest::keyClick(window->ComboZIP, Qt::Key_Tab);
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(listed(), (QStringList{other, stored}));
    EXPECT_EQ(selected(), stored);
    EXPECT_EQ(window->targetLocation(), stored);
    EXPECT_TRUE(window->Ura->isActive());
    expectIdle();
}

// Two sticks with one volume name are told apart by their whole mount points.
TEST(DriveNames, TheLastPartOfAMountPointUnlessTwoReadTheSame) {
    EXPECT_EQ(driveDisplayName("/media/uporabnik/KLJUC 2026"), "KLJUC 2026");
    EXPECT_EQ(driveDisplayName("/run/media/ana/USB/"), "USB");
    EXPECT_EQ(driveDisplayName("e:"), "e:");
    EXPECT_EQ(driveDisplayName("e:\\"), "e:");
    EXPECT_EQ(driveDisplayName("/"), "/");
    EXPECT_EQ(driveDisplayNames({"/media/ana/USB", "/media/bojan/usb", "/media/ana/KLJUC"}),
              (QStringList{"/media/ana/USB", "/media/bojan/usb", "KLJUC"}));
}

}  // namespace
}  // namespace ma::test
