// Runs of the buttons through the real window: the restore's key dialog on a computer without the key keeps
// a refused key for correcting, and the pointer is the normal arrow over every box and dialog that waits for
// the user, the hourglass only while the utility works.
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "AppFixture.h"
#include "app/StopWatcher.h"
#include "archive/Commands.h"
#include "archive/Generations.h"
#include "dialogs/FrmKljuc.h"
#include "offsite/OffsiteCopy.h"
#include "restore/FrmArhivi.h"
#include "restore/FrmGeslo.h"
#include "restore/RestoreCodes.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

const QString kKey = formatArchiveKey(QByteArray::fromHex("00112233445566778899aabbccddee"));
const QString kMistyped = QStringLiteral("Šifrirni ključ ni pravilno prepisan! Preverite znake.");

// The pointer as the user sees it now.
Qt::CursorShape pointer() {
    const QCursor* override = QApplication::overrideCursor();
    return override ? override->shape() : Qt::ArrowCursor;
}

class RunWindow : public AppFixture {
  public:
    QString target;
    QByteArray archived = QByteArray(50000, 'A');

    void SetUp() override {
        inst.writeDatabase(accessDatabase(QByteArray(40000, 'D')));
        target = inst.root.path() + "/arhivi";
        QDir().mkpath(target);
        setSetting("Arhiv", "LOKACIJA", "DISK");
        setSetting("Arhiv", "DISK", target);
    }
    void open() {
        ASSERT_TRUE(load());
        window->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startPending(); }));
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        QCoreApplication::processEvents();
    }
    // An archive of the database as another computer of the practice made it, encrypted with the key.
    void encryptedArchive() {
        const QString source = inst.root.path() + "/pack/medikant.mdb";
        writeFile(source, archived);
        QtProcessRunner runner;
        ASSERT_EQ(runner.run(withKey(
                      Command{programDir() + "/rar", {"a", "arhiv", source}, target, {}, {}, {}, {}}, kKey)),
                  0);
    }
};

// Acts on the key dialog the restore shows next, once it waits for the user. The run lets events through
// before it shows the dialog, so the dialog is looked for without holding the run up.
// A showing closed before (the dialog is gone, though the next may stand at its address) is not taken again.
void whenKeyDialogOpens(QObject* context, QPointer<FrmKljuc> previous, std::function<void(FrmKljuc*)> act) {
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [poll, previous, act = std::move(act)] {
        auto* dialog = qobject_cast<FrmKljuc*>(QApplication::activeModalWidget());
        if (dialog != nullptr && previous.isNull() && dialog->isVisible() && dialog->Text1->hasFocus()) {
            poll->deleteLater();
            poll->stop();
            act(dialog);
        }
    });
    poll->start(10);
}

// A key with one symbol of its third group mistyped: refused, it comes back whole with the cursor at the
// start of that group, so that only the group is typed again.
TEST_F(RunWindow, ARefusedKeyStaysInTheKeyDialogWithTheCursorAtItsWrongGroup) {
    encryptedArchive();
    open();
    window->gesloDialog = [this] { window->setVrniGeslo(builtInRestoreCodes().left(6)); };
    QString mistyped = kKey.toLower();
    const QString alphabet = QStringLiteral("0123456789abcdefghjkmnpqrstvwxyz");
    mistyped[12] = alphabet.at((alphabet.indexOf(mistyped[12]) + 1) % 32);
    ASSERT_EQ(archiveKeyFirstWrongGroup(mistyped), 10);

    QStringList seen;  // what each showing of the dialog held when it opened, and where its cursor stood
    QList<Qt::CursorShape> pointers;
    whenKeyDialogOpens(window.get(), nullptr, [&](FrmKljuc* first) {
        seen << first->Text1->text() + " @" + QString::number(first->Text1->cursorPosition());
        pointers << pointer();
        QTest::keyClicks(first->Text1, mistyped);
        whenKeyDialogOpens(window.get(), QPointer<FrmKljuc>(first), [&](FrmKljuc* again) {
            seen << again->Text1->text() + " @" + QString::number(again->Text1->cursorPosition());
            pointers << pointer();
            // The wrong group deleted and typed again, then Enter.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(again->Text1, Qt::Key_Delete);
            }
            QTest::keyClicks(again->Text1, kKey.mid(10, 4));
            QTest::keyClick(again->Text1, Qt::Key_Return);
        });
        QTest::keyClick(first->Text1, Qt::Key_Return);
    });
    QTest::mouseClick(window->Command2, Qt::LeftButton);

    EXPECT_EQ(seen, (QStringList{" @0", mistyped.toUpper() + " @10"}));
    EXPECT_EQ(pointers, (QList<Qt::CursorShape>{Qt::ArrowCursor, Qt::ArrowCursor}));
    EXPECT_TRUE(boxTexts().contains(kMistyped));
    EXPECT_TRUE(boxTexts().last().startsWith("Obnavljanje baze iz arhiva "))
        << boxTexts().last().toStdString();
    EXPECT_TRUE(boxTexts().last().endsWith(" uspešno zaključeno"));
    EXPECT_EQ(readFile(inst.databaseFolder + "/medikant.mdb"), archived);
    EXPECT_EQ(inst.settings.get("Arhiv", "Kljuc"), kKey);
    EXPECT_EQ(pointer(), Qt::ArrowCursor);
    // A later restore starts with an empty entry.
    bool emptyAgain = false;
    whenKeyDialogOpens(window.get(), nullptr, [&](FrmKljuc* dialog) {
        emptyAgain = dialog->Text1->text().isEmpty();
        dialog->reject();
    });
    inst.settings.values.remove("Arhiv/Kljuc");
    QTest::mouseClick(window->Command2, Qt::LeftButton);
    EXPECT_TRUE(emptyAgain);
}

// The restore of the third-newest restore point through the window: the list opens on the newest, the arrow
// keys move down two, Enter takes it; the live database is replaced by that archive's copy and kept as
// medikant.old.
TEST_F(RunWindow, TheThirdNewestRestorePointIsRestoredThroughTheWindow) {
    QList<QByteArray> databases(4);
    const QDateTime newest(QDate(2026, 12, 12), QTime(19, 30));
    for (int i = 3; i >= 0; --i) {  // arhiv.rar last: each packing writes arhiv.rar
        databases[i] = accessDatabase(QByteArray(30000, char('A' + i)));
        const QString source = inst.root.path() + "/pack/medikant.mdb";
        writeFile(source, databases[i]);
        QtProcessRunner runner;
        ASSERT_EQ(runner.run(Command{programDir() + "/rar", {"a", "arhiv", source}, target, {}, {}, {}, {}}),
                  0);
        const QString name = i == 0 ? QString("arhiv.rar") : generationName("arhiv", newest.addDays(-i));
        QFile::rename(target + "/arhiv.rar", target + "/" + name);
        QFile f(target + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(newest.addDays(-i), QFileDevice::FileModificationTime));
    }
    const QByteArray live = readFile(inst.databaseFolder + "/medikant.mdb");
    open();
    window->gesloDialog = [this] { window->setVrniGeslo(builtInRestoreCodes().left(6)); };
    QStringList listed;
    auto* poll = new QTimer(window.get());
    QObject::connect(poll, &QTimer::timeout, [&listed, poll] {
        auto* list = qobject_cast<FrmArhivi*>(QApplication::activeModalWidget());
        if (list != nullptr && list->isVisible() && list->List1->hasFocus()) {
            poll->stop();
            for (int i = 0; i < list->List1->count(); ++i) {
                listed << list->List1->item(i)->text();
            }
            QTest::keyClick(list->List1, Qt::Key_Down);
            QTest::keyClick(list->List1, Qt::Key_Down);
            QTest::keyClick(list->List1, Qt::Key_Return);
        }
    });
    poll->start(10);

    QTest::mouseClick(window->Command2, Qt::LeftButton);

    ASSERT_EQ(listed.size(), 4);
    EXPECT_TRUE(listed.first().startsWith("12.12.2026 ob 19:30")) << listed.first().toStdString();
    EXPECT_EQ(readFile(inst.databaseFolder + "/medikant.mdb"), databases.at(2));
    EXPECT_EQ(readFile(inst.databaseFolder + "/medikant.old"), live);
    EXPECT_EQ(boxTexts().last(), "Obnavljanje baze iz arhiva 10.12.2026 uspešno zaključeno");
}

// Every box of an archive run waits under the normal arrow; the hourglass shows while the archiver works.
TEST_F(RunWindow, ThePointerIsTheArrowOverEveryBoxOfARun) {
    open();
    QList<Qt::CursorShape> overBoxes;
    QList<Qt::CursorShape> whileWorking;
    inst.prompts.onShow = [&](const ScriptedPrompts::Box&) { overBoxes << pointer(); };
    inst.processes.hook = [&](const Command&) -> std::optional<int> {
        whileWorking << pointer();
        return std::nullopt;
    };
    QTest::mouseClick(window->Command1, Qt::LeftButton);

    EXPECT_TRUE(boxTexts().contains("Arhiviranje uspešno zaključeno"))
        << boxTexts().join(" | ").toStdString();
    ASSERT_GE(overBoxes.size(), 2);
    EXPECT_EQ(overBoxes, QList<Qt::CursorShape>(overBoxes.size(), Qt::ArrowCursor));
    ASSERT_FALSE(whileWorking.isEmpty());
    EXPECT_EQ(whileWorking, QList<Qt::CursorShape>(whileWorking.size(), Qt::WaitCursor));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// An off-site copy that could not be made follows the local success through the window: its own box after
// the archive's, Text2 with both, the pointer the arrow over it, the window idle again. (Encryption is off:
// the copy is refused before anything is sent, so no store is needed here.)
TEST_F(RunWindow, AnOffsiteCopyThatDidNotHappenFollowsTheLocalSuccess) {
    setSetting("Oblak", "Naslov", "https://s3.example.si");
    setSetting("Oblak", "Vedro", "ambulanta-kranj");
    setSetting("Oblak", "DostopniKljuc", "AK");
    setSetting("Oblak", "Skrivnost", "skrivnost");
    open();
    QList<Qt::CursorShape> overBoxes;
    inst.prompts.onShow = [&](const ScriptedPrompts::Box&) { overBoxes << pointer(); };
    QTest::mouseClick(window->Command1, Qt::LeftButton);

    const QString warning = kOffsiteFailedText + kOffsiteNotEncryptedText;
    ASSERT_GE(inst.prompts.boxes.size(), 2) << boxTexts().join(" | ").toStdString();
    EXPECT_EQ(inst.prompts.boxes[inst.prompts.boxes.size() - 2].text, "Arhiviranje uspešno zaključeno");
    const ScriptedPrompts::Box& last = inst.prompts.boxes.last();
    EXPECT_EQ(last.kind, BoxKind::Error);
    EXPECT_EQ(last.title, "Kopiranje v oblak");
    EXPECT_EQ(last.text, warning);
    EXPECT_EQ(window->Text2->toPlainText(), "\nArhiviranje baze uspešno zaključeno\n" + warning);
    EXPECT_EQ(overBoxes, QList<Qt::CursorShape>(overBoxes.size(), Qt::ArrowCursor));
    EXPECT_TRUE(window->uraEnabled());
    EXPECT_TRUE(QFile::exists(target + "/arhiv.rar"));
}

// The emblem is a stop of the Tab key and opens the About box with Enter or Space; the information box, which
// could show no focus, is none.
TEST_F(RunWindow, TheEmblemIsReachedByTheKeyboardAndTheInformationBoxIsNoTabStop) {
    open();
    int aboutBoxes = 0;
    window->aboutBox = [&] { ++aboutBoxes; };
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        SCOPED_TRACE(int(key));
        window->Command1->setFocus();
        QStringList stops;
        for (int i = 0; i < 12 && QApplication::focusWidget() != window->Image1; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        ASSERT_EQ(QApplication::focusWidget(), window->Image1) << stops.join(' ').toStdString();
        EXPECT_FALSE(stops.contains("Text2")) << stops.join(' ').toStdString();
        const int before = aboutBoxes;
        QTest::keyClick(window->Image1, key);
        EXPECT_EQ(aboutBoxes, before + 1);
    }
    EXPECT_EQ(window->Text2->focusPolicy(), Qt::NoFocus);
}

// Where a stop from outside (SIGTERM at a logout) reaches a restore: at each box and dialog that waits for
// the user.
enum class Modal { OpenDatabase, Confirmation, CodeDialog, WrongCode, KeyDialog };

struct RestoreStopCase {
    const char* name;
    Modal modal;
};

void PrintTo(const RestoreStopCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreStop : public RunWindow, public ::testing::WithParamInterface<RestoreStopCase> {
  protected:
    void SetUp() override {
        RunWindow::SetUp();
        installStopHandlers();
        clearStopRequest();
    }
    void TearDown() override { clearStopRequest(); }
};

// The stop ends the restore as "Prekliči" ends it, whatever waits for the user: the run ends at once,
// nothing is touched, and the window closes. Real message boxes and dialogs, closed by the window's own
// handling of the stop.
TEST_P(RestoreStop, EndsTheRestoreUntouchedAndTheWindowCloses) {
    const Modal modal = GetParam().modal;
    const QByteArray database = accessDatabase(QByteArray(40000, 'D'));
    inst.writeDatabase(database, modal == Modal::OpenDatabase);
    if (modal == Modal::KeyDialog) {
        encryptedArchive();  // and no key stored on this computer
    } else {
        writeFile(inst.root.path() + "/pack/medikant.mdb", archived);
        QtProcessRunner runner;
        ASSERT_EQ(runner.run(Command{programDir() + "/rar",
                                     {"a", "arhiv", inst.root.path() + "/pack/medikant.mdb"},
                                     target,
                                     {},
                                     {},
                                     {},
                                     {}}),
                  0);
    }
    const auto databaseFolder = [this] {
        QStringList state;
        for (const QString& name : QDir(inst.databaseFolder).entryList(QDir::Files | QDir::Hidden)) {
            state << name + '=' + QString::number(qHash(readFile(inst.databaseFolder + '/' + name)));
        }
        return state;
    };
    const QStringList before = databaseFolder();

    QtPrompts realPrompts;
    Services real{inst.settings, inst.drives, inst.fs,       inst.processes, realPrompts,       inst.clock,
                  inst.locale,   inst.screen, inst.registry, inst.desktop,   inst.programFolder};
    window = std::make_unique<FrmArhiv>(real);
    ASSERT_TRUE(window->Form_Load());
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->startPending(); }));
    StopWatcher watcher(*window, [this] { return window->uraEnabled(); });

    // Answers what comes before the modal under test; SIGTERM once that one waits for the user.
    QString wrongCode;
    for (int i = 0; wrongCode.isEmpty(); ++i) {
        const QString candidate = QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0'));
        if (!acceptsRestoreCode(builtInRestoreCodes(), candidate)) {
            wrongCode = candidate;
        }
    }
    bool stopped = false;
    bool wrongTyped = false;
    QElapsedTimer took;
    took.start();
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (took.elapsed() > 60000) {
            // A restore that goes on showing its dialogs after the stop would hold the test for ever.
            std::fprintf(stderr, "the restore did not end after the stop\n");
            std::_Exit(1);
        }
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr || stopped || !shown->isVisible()) {
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(shown);
        auto* geslo = qobject_cast<FrmGeslo*>(shown);
        const QString text = box != nullptr ? box->text() : QString();
        const bool atTheModal =
            (modal == Modal::OpenDatabase && text.startsWith("Baza podatkov je odprta!")) ||
            (modal == Modal::Confirmation && text.startsWith("Ali res želite obnoviti")) ||
            (modal == Modal::CodeDialog && geslo != nullptr) ||
            (modal == Modal::WrongCode && text.startsWith("Napačno geslo!")) ||
            (modal == Modal::KeyDialog && qobject_cast<FrmKljuc*>(shown) != nullptr);
        if (atTheModal) {
            stopped = true;
            ::raise(SIGTERM);
        } else if (box != nullptr && box->button(QMessageBox::Yes) != nullptr) {
            box->button(QMessageBox::Yes)->click();
        } else if (geslo != nullptr && !wrongTyped) {
            wrongTyped = modal == Modal::WrongCode;
            geslo->findChild<QLineEdit*>("Text1")->setText(wrongTyped ? wrongCode
                                                                      : builtInRestoreCodes().left(6));
            geslo->findChild<QPushButton*>("Command1")->click();
        }
    });
    driver.start(20);

    window->Command2->click();
    while (window->isVisible() && took.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    driver.stop();

    EXPECT_TRUE(stopped);
    EXPECT_FALSE(window->isVisible()) << "the window did not close";
    EXPECT_EQ(databaseFolder(), before);
    EXPECT_EQ(QDir(inst.programFolder + "/arhiv").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_TRUE(window->uraEnabled());
}

INSTANTIATE_TEST_SUITE_P(Modals, RestoreStop,
                         ::testing::Values(RestoreStopCase{"OpenDatabaseQuestion", Modal::OpenDatabase},
                                           RestoreStopCase{"Confirmation", Modal::Confirmation},
                                           RestoreStopCase{"CodeDialog", Modal::CodeDialog},
                                           RestoreStopCase{"WrongCodeBox", Modal::WrongCode},
                                           RestoreStopCase{"KeyDialog", Modal::KeyDialog}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ma::test
