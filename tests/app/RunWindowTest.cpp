// Runs of the buttons through the real window: the restore's key dialog on a computer without the key keeps
// a refused key for correcting, and the pointer is the normal arrow over every box and dialog that waits for
// the user, the hourglass only while the utility works.
#include <QCursor>
#include <QFile>
#include <QPointer>
#include <functional>

#include "AppFixture.h"
#include "archive/Commands.h"
#include "dialogs/FrmKljuc.h"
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
        inst.writeDatabase(QByteArray(40000, 'D'));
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
                      Command{programDir() + "/rar", {"a", "arhiv", source}, target, {}, {}, {}}, kKey)),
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

}  // namespace
}  // namespace ma::test
