/*
 * Tests the three status lines and the log file. computeStatus builds the drive, archive and
 * database lines from the drives, file system, locale and globals it is given. It is called
 * directly in some tests and through the window's Ura timer in others. Injected file-system faults
 * stand in for files that vanish or cannot be written. The log tests check that writeLog creates
 * the folder and file, and that trimLog empties an oversized log down to one dated line.
 */
#include <QFile>
#include <QLineEdit>

#include "AppFixture.h"
#include "app/StatusMonitor.h"
#include "shared/Log.h"

namespace ma::test {
namespace {

// ---------------------------------------------------------------- status monitor

TEST(StatusMonitor, EveryLineWithItsColour) {
    Installation i(false);
    const QString usb = i.addRemovable("USB");
    const QString folder = i.root.path() + "/arhivi";
    QDir().mkpath(folder);
    writeFile(folder + "/arhiv.rar", "x");
    QFile f(folder + "/arhiv.rar");
    f.open(QIODevice::ReadWrite);
    // The modification date set here is what the ready-archive case expects to see in its archive
    // line.
    f.setFileTime(QDateTime(QDate(2011, 3, 16), QTime(14, 5, 9)), QFileDevice::FileModificationTime);
    f.close();
    // This drive is known but not ready, for the "drive without a medium" case; "/media/ana/NI" is
    // never added, so the system does not know it.
    i.drives.add("/media/ana/PRAZEN").ready = false;

    struct Case {
        const char* name;
        QString drive, location;
        StatusLine pogon, arhiv;
    };
    // Every red drive line also leaves the archive line empty and red. A ready drive yields either
    // a dated green line or the red "ni arhiva" line, depending on whether the location holds
    // arhiv.rar.
    const QList<Case> cases = {
        {"no target", "", "", {"Pogon  ni pripravljen", kRed}, {"", kRed}},
        {"drive without a medium",
         "/media/ana/PRAZEN",
         "/media/ana/PRAZEN",
         {"Pogon /media/ana/PRAZEN ni pripravljen", kRed},
         {"", kRed}},
        {"drive the system does not have",
         "/media/ana/NI",
         "/media/ana/NI",
         {"Pogon /media/ana/NI ni pripravljen", kRed},
         {"", kRed}},
        {"ready, no archive",
         usb,
         usb,
         {"Pogon " + usb + " je pripravljen", kGreen},
         {"Na mediju ni arhiva!", kRed}},
        {"ready, archive",
         i.root.path(),
         folder,
         {"Pogon " + i.root.path() + " je pripravljen", kGreen},
         {"Na mediju je arhiv z dne 16.03.2011", kGreen}},
        {"folder that does not exist",
         i.root.path(),
         i.root.path() + "/ni",
         {"Pogon " + i.root.path() + " je pripravljen", kGreen},
         {"Na mediju ni arhiva!", kRed}},
    };
    const Globals g = i.globals("S");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called with no window, so only the computed lines are checked, not how they are painted.
        const StatusLines lines = computeStatus(i.drives, i.fs, i.locale, g, c.drive, c.location);
        EXPECT_EQ(lines.pogon, c.pogon);
        EXPECT_EQ(lines.arhiv, c.arhiv);
        EXPECT_FALSE(lines.baza.has_value());  // SQL Server: the database line is not touched
    }
}

// The line reports three states: no medikant.mdb is red, a database is found, and an open database
// (writeDatabase with true) is green. Removing the file turns the line red again, so each call
// looks at the disk anew.
TEST(StatusMonitor, DatabaseLine) {
    Installation i(false);
    const Globals g = i.globals("A");
    // An empty drive and location leave only the database line of interest.
    auto baza = [&] { return computeStatus(i.drives, i.fs, i.locale, g, "", "").baza; };
    EXPECT_EQ(baza(), (StatusLine{"Baza podatkov ni prisotna", kRed}));
    i.writeDatabase();
    EXPECT_EQ(baza(), (StatusLine{"Baza podatkov najdena", kGreen}));
    i.writeDatabase("x", true);
    EXPECT_EQ(baza(), (StatusLine{"Baza podatkov je odprta", kGreen}));
    QFile::remove(i.databaseFolder + "/medikant.mdb");
    EXPECT_EQ(baza(), (StatusLine{"Baza podatkov ni prisotna", kRed}));
}

TEST(StatusMonitor, ArchiveVanishingMidPassCountsAsAbsent) {
    Installation i(false);
    writeFile(i.root.path() + "/arhiv.rar", "x");
    // Reading the modification time of an existing arhiv.rar fails, and the archive line must then
    // read as if no archive were there.
    i.fs.failOn("lastModified", "arhiv.rar", 1, 2);
    const StatusLines lines =
        computeStatus(i.drives, i.fs, i.locale, i.globals(), i.root.path(), i.root.path());
    EXPECT_EQ(lines.arhiv, (StatusLine{"Na mediju ni arhiva!", kRed}));
}

// An archive older than "OpozoriloDni" whole days (default 7) is shown in red: nobody has renewed it.
TEST_F(AppFixture, AStaleArchiveLineIsRed) {
    const QString usb = inst.addRemovable("USB");
    setSetting("Arhiv", "LOKACIJA", "ZIP");
    setSetting("Arhiv", "ZIP", usb);
    writeFile(usb + "/arhiv.rar", "x");
    struct Case {
        const char* name;
        int daysAgo;
        QString setting;  // empty: not set
        QColor color;
    };
    // Traced against the default of 7: a 7-day-old archive is green and an 8-day-old one is red,
    // so red starts once the age exceeds the limit. The non-numeric "teden" gives the same red as
    // the default at 8 days.
    const Case cases[] = {
        {"yesterday, warn after 0 days", 1, "0", kRed},
        {"yesterday, warn after 1 day", 1, "1", kGreen},
        {"today, warn after 0 days", 0, "0", kGreen},
        {"7 days ago, default", 7, "", kGreen},
        {"8 days ago, default", 8, "", kRed},
        {"8 days ago, a setting that is no number", 8, "teden", kRed},
        {"8 days ago, warn after 30 days", 8, "30", kGreen},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first so that the previous case's value cannot carry over into a case that
        // leaves the setting unset.
        inst.settings.values.remove("Arhiv/OpozoriloDni");
        if (!c.setting.isEmpty()) {
            setSetting("Arhiv", "OpozoriloDni", c.setting);
        }
        // Late in the evening of the archive's day, early in the morning of today: whole days count.
        QFile f(usb + "/arhiv.rar");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(inst.clock.time.date().addDays(-c.daysAgo), QTime(23, 59)),
                      QFileDevice::FileModificationTime);
        f.close();
        // Runs one monitor pass at once, without waiting for the timer.
        window->Ura_Timer();
        EXPECT_TRUE(window->TextArhiv->text().startsWith("Na mediju je arhiv z dne "));
        EXPECT_EQ(window->TextArhiv->palette().color(QPalette::Text), c.color);
    }
}

TEST_F(AppFixture, MonitorPaintsTheWindowAndRestoresThePointer) {
    inst.screen.widthPx = 1024;  // room for the drive's whole name
    inst.screen.heightPx = 768;
    const QString usb = inst.addRemovable("USB");
    setSetting("Arhiv", "LOKACIJA", "ZIP");
    setSetting("Arhiv", "ZIP", usb);
    inst.writeDatabase("x", true);
    start();
    // The drive by the name of its volume, the whole line in the tool tip.
    EXPECT_EQ(window->TextPogon->text(), "Pogon USB je pripravljen");
    EXPECT_EQ(window->TextPogon->toolTip(), "Pogon " + usb + " je pripravljen");
    EXPECT_EQ(window->TextPogon->palette().color(QPalette::Text), kGreen);
    EXPECT_EQ(window->TextArhiv->text(), "Na mediju ni arhiva!");
    EXPECT_EQ(window->TextArhiv->palette().color(QPalette::Text), kRed);
    EXPECT_EQ(window->TextBaza->text(), "Baza podatkov je odprta");
    // After a pass, no busy pointer may stay pushed on the application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    inst.drives.find(usb)->ready = false;
    // A 1 ms interval lets real timer ticks pick up the drive that is no longer ready.
    window->Ura->setInterval(1);
    // The timer's own ticks run the pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->TextPogon->text() == "Pogon USB ni pripravljen"; }))
        << window->TextPogon->text().toStdString();
    EXPECT_EQ(window->TextPogon->palette().color(QPalette::Text), kRed);
    // The pointer is restored on the timer-driven pass as well, not only on the first pass at
    // start.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---------------------------------------------------------------- log

TEST(Log, FirstLineCreatesFolderAndFile) {
    Installation i(false);
    const Globals g = i.globals();
    // The first write creates the arhiv folder under the program folder. Each line ends in CRLF
    // and is stored in the local 8-bit encoding.
    writeLog(i.fs, g, "Vklop Baza=/x");
    writeLog(i.fs, g, "Druga vrstica");
    EXPECT_EQ(readFile(i.programFolder + "/arhiv/logfile.mdk"),
              QString("Vklop Baza=/x\r\nDruga vrstica\r\n").toLocal8Bit());
}

TEST(Log, TrimmingAtTheLimit) {
    struct Case {
        int size;
        bool readOnly;
        bool trimmed;
    };
    // The limit lies between 10500 and 10501 bytes. A read-only log over the limit is still
    // trimmed, and an empty log is left alone. trimLog returns whether it replaced the contents.
    for (const Case& c :
         QList<Case>{{10500, false, false}, {10501, false, true}, {20000, true, true}, {0, false, false}}) {
        SCOPED_TRACE(c.size);
        Installation i(false);
        const Globals g = i.globals();
        const QString log = i.programFolder + "/arhiv/logfile.mdk";
        writeFile(log, QByteArray(c.size, 'x'));
        if (c.readOnly) {
            i.fs.setReadOnly(log, true);
        }
        EXPECT_EQ(trimLog(i.fs, g, "12.12.2026"), c.trimmed);
        EXPECT_EQ(readFile(log),
                  c.trimmed ? QByteArray("Počiščen LOG 12.12.2026\r\n") : QByteArray(c.size, 'x'));
    }
}

TEST_F(AppFixture, StartTrimsALongLogAfterItsFirstLine) {
    // 10480 bytes is below the limit, so only the start-up "Vklop" line pushes the log over it.
    // The trim therefore replaces that line too, and the second load appends to the trimmed log.
    writeFile(inst.programFolder + "/arhiv/logfile.mdk", QByteArray(10480, 'x'));
    ASSERT_TRUE(load());  // "Vklop Baza=..." pushes it past the limit
    EXPECT_EQ(inst.logLines(), QStringList{"Počiščen LOG 12.12.2026"});
    ASSERT_TRUE(load());
    EXPECT_EQ(inst.logLines(), (QStringList{"Počiščen LOG 12.12.2026", "Vklop Baza=" + inst.databaseFolder}));
}

TEST_F(AppFixture, LogThatCannotBeWrittenIsReportedAndStartGoesOn) {
    // Appending to the log fails with error code 28, which appears at the start of the error box.
    // Loading still succeeds and the timer still runs.
    inst.fs.failOn("appendText", "logfile.mdk", 1, 28);
    ASSERT_TRUE(load());
    ASSERT_EQ(inst.prompts.boxes.size(), 1);
    EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Error);
    EXPECT_TRUE(inst.prompts.boxes[0].text.startsWith("Napaka pri zagonu programa: 28 - "));
    EXPECT_TRUE(window->Ura->isActive());
}

}  // namespace
}  // namespace ma::test
