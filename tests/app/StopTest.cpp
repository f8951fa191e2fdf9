// A stop from outside (SIGTERM at a logout or a shutdown) while the window archives: the step under way
// fails, the archiver is stopped and waited for, the previous archive goes back on the target, the log says
// so, and the window closes once the run has ended. A held Enter never reaches "Izhod".
#include <unistd.h>
#include <QDirIterator>
#include <QElapsedTimer>
#include <csignal>

#include "AppFixture.h"
#include "app/HeldKeys.h"
#include "app/StopWatcher.h"

namespace ma::test {
namespace {

const QByteArray kPrevious = "the previous archive, byte for byte";

// The children of this process that are still there.
QStringList livingChildren() {
    QStringList children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString status = it.next() + QStringLiteral("/status");
        const QByteArray text = readFile(status);
        if (text.contains("\nPPid:\t" + QByteArray::number(::getpid()) + '\n')) {
            children << status;
        }
    }
    return children;
}

enum class Phase { Packing, Copying, Testing };

struct StopCase {
    const char* name;
    Phase phase;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class WindowStop : public AppFixture, public ::testing::WithParamInterface<StopCase> {
  protected:
    void SetUp() override {
        installStopHandlers();
        clearStopRequest();
    }
    void TearDown() override { clearStopRequest(); }
};

TEST_P(WindowStop, TheRunEndsThroughItsErrorPathAndTheWindowClosesAfterIt) {
    const QString target = inst.root.path() + "/Arhivi";
    QDir().mkpath(target);
    writeFile(target + "/arhiv.rar", kPrevious);
    setSetting("Arhiv", "LOKACIJA", "DISK");
    setSetting("Arhiv", "DISK", target);
    // Big enough that the archiver is still at work when it shows its first percentage.
    QByteArray database;
    for (int i = 0; database.size() < (24 << 20); ++i) {
        database +=
            "zapis " + QByteArray::number(i * 7919 % 100003) + " bolnik " + QByteArray::number(i) + '\n';
    }
    inst.writeDatabase(accessDatabase(database));
    writeFile(inst.databaseFolder + "/arhivRIP/a.rip", "rip");
    qputenv("RAR_THREADS", "1");
    start();
    StopWatcher watcher(*window, [this] { return window->uraEnabled(); });
    window->show();

    const Phase phase = GetParam().phase;
    // SIGTERM comes while the archiver packs or tests (at its first percentage), or while the copy goes.
    inst.processes.hook = [phase](const Command& c) -> std::optional<int> {
        const bool packing = c.arguments.value(0) == "a";
        const bool testingTarget = c.arguments.value(0) == "t" && c.arguments.value(2).contains("/Arhivi/");
        if ((phase == Phase::Packing && packing) || (phase == Phase::Testing && testingTarget)) {
            Command stopped = c;
            auto raised = std::make_shared<bool>(false);
            stopped.onOutputLine = [c, raised](const QByteArray& line) {
                if (!*raised) {
                    *raised = true;
                    ::raise(SIGTERM);
                }
                c.onOutputLine(line);
            };
            QtProcessRunner real;
            return real.run(stopped);
        }
        return std::nullopt;
    };
    inst.fs.fault = [phase, target](const FaultyFileSystem::Call& call) -> std::optional<FsError> {
        if (phase == Phase::Copying && call.op == "copyFile" && call.path2 == target + "/arhiv.rar" &&
            !stopRequested()) {
            ::raise(SIGTERM);
        }
        return std::nullopt;
    };

    window->Command1->click();

    const QString ending =
        "Arhiviranje prekinjeno, ker je bil program zaustavljen! Prejšnji arhiv je vrnjen na medij.";
    EXPECT_EQ(inst.logLines().last(), ending);
    EXPECT_EQ(window->text2(), "\r\n" + ending);
    EXPECT_EQ(readFile(target + "/arhiv.rar"), kPrevious);
    EXPECT_FALSE(QFile::exists(inst.programFolder + "/arhiv.rar"));
    EXPECT_FALSE(QFile::exists(inst.programFolder + "/arhiv/arhiv.rar"));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Hidden), QStringList{"arhiv.rar"});
    // The RIP archive does not begin, no box waits for anybody, nothing is stored as archived.
    EXPECT_FALSE(QFile::exists(target + "/arhivRIP.rar"));
    EXPECT_EQ(inst.prompts.boxes.last().kind, BoxKind::Question);
    EXPECT_EQ(inst.settings.get("Arhiv", "ZadnjiArhiv"), "");
    EXPECT_EQ(inst.settings.get("Arhiv", "LOKACIJA"), "DISK");
    EXPECT_TRUE(livingChildren().isEmpty()) << livingChildren().join(' ').toStdString();

    // Idle again, the window closes.
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(window->isVisible());
    qunsetenv("RAR_THREADS");
}

INSTANTIATE_TEST_SUITE_P(Phases, WindowStop,
                         ::testing::Values(StopCase{"MidPack", Phase::Packing},
                                           StopCase{"MidCopy", Phase::Copying},
                                           StopCase{"MidTest", Phase::Testing}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop while a box waits for the user closes it as Esc would: the question's answer is No.
TEST_F(AppFixture, AStopClosesTheBoxThatWaitsAndThenTheWindow) {
    installStopHandlers();
    clearStopRequest();
    start();
    StopWatcher watcher(*window, [this] { return window->uraEnabled(); });
    window->show();
    bool answeredNo = false;
    QTimer::singleShot(0, [] { requestStop(); });
    QtPrompts real;
    answeredNo = real.show(BoxKind::Question, "Arhiviranje", "Ali želite arhivirati podatke?") == Answer::No;
    EXPECT_TRUE(answeredNo);
    QElapsedTimer waited;
    waited.start();
    while (window->isVisible() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_FALSE(window->isVisible());
    clearStopRequest();
}

// The repeats of a held Enter (the one that confirmed the last box) never click the button that has the
// focus: not "Izhod", not "Arhiviraj". A fresh press does.
TEST_F(AppFixture, AHeldEnterNeverClosesTheWindow) {
    start();
    window->show();
    ASSERT_TRUE(window->uraEnabled());
    inst.prompts.boxes.clear();
    for (QPushButton* button : {window->Command1, window->Command3}) {
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), true);
            QApplication::sendEvent(button, &repeat);
        }
    }
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(inst.prompts.boxes.isEmpty());

    QKeyEvent fresh(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString("\r"), false);
    QApplication::sendEvent(window->Command3, &fresh);
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace ma::test
