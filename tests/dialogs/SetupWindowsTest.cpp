// The windows of the encryption's setup as a practice meets them: the introduction, the choice of the key
// that Enter alone never makes, and the system's print dialog, Slovene in every text. The same program runs
// offscreen and on a virtual display with a window manager (scripts/with-window-manager).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Doubles.h"
#include "dialogs/FrmSifriranje.h"
#include "dialogs/PrintDialogTexts.h"
#include "dialogs/RecoverySheet.h"
#include "platform/Posix.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

// Acts on the next modal window of the given kind once it is shown and active, without holding up whoever
// opens it.
template <typename W>
void whenOpen(std::function<void(W*)> act, QPointer<W> previous = nullptr) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, previous, act = std::move(act)] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (w != nullptr && previous.isNull() && w->isVisible() && w->isActiveWindow()) {
            poll->stop();
            poll->deleteLater();
            act(w);
        }
    });
    poll->start(10);
}

QStringList buttonTexts(const FrmSifriranje* screen) {
    QStringList texts;
    for (const QPushButton* b : screen->buttons) {
        texts << b->text();
    }
    return texts;
}

TEST(SetupWindows, TheIntroductionSaysWhatTheEncryptionDoesBeforeAnything) {
    struct Case {
        const char* what;
        std::function<void(FrmSifriranje*)> act;
        bool goesOn;
    };
    const QList<Case> cases = {
        {"Enter", [](FrmSifriranje* s) { QTest::keyClick(s, Qt::Key_Return); }, true},
        {"Naprej", [](FrmSifriranje* s) { QTest::mouseClick(s->buttons.at(0), Qt::LeftButton); }, true},
        {"Prekliči", [](FrmSifriranje* s) { QTest::mouseClick(s->buttons.at(1), Qt::LeftButton); }, false},
        {"Esc", [](FrmSifriranje* s) { QTest::keyClick(s, Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        QStringList buttons;
        whenOpen<FrmSifriranje>([&](FrmSifriranje* screen) {
            EXPECT_EQ(screen->objectName(), "frmSifriranjeUvod");
            EXPECT_EQ(screen->windowTitle(), "Šifriranje arhiva");
            EXPECT_EQ(screen->Label1->text(), "Kaj naredi šifriranje arhiva");
            text = screen->Label2->text();
            buttons = buttonTexts(screen);
            c.act(screen);
        });
        EXPECT_EQ(showEncryptionIntroduction(), c.goesOn);
        // What the encryption does, the sheet kept apart from the sticks, one key for the whole practice.
        EXPECT_TRUE(text.contains("šifriral s šifrirnim ključem")) << text.toStdString();
        EXPECT_TRUE(text.contains("natisnjen na obnovitveni list"));
        EXPECT_TRUE(text.contains("List hranite ločeno od zunanjih medijev z arhivi"));
        EXPECT_TRUE(text.contains("Vsi računalniki ordinacije morajo imeti isti ključ"));
        EXPECT_EQ(buttons, (QStringList{"Naprej", "Prekliči"}));
    }
}

// Enter and Space alone choose nothing: the screen opens with no button under the focus. Only a button
// clicked, or one the user moved to, chooses.
TEST(SetupWindows, TheKeysSourceIsChosenByItsButtonNeverByEnterAlone) {
    const auto keys = [](FrmSifriranje* s, std::initializer_list<Qt::Key> list) {
        for (const Qt::Key key : list) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : s;
            QTest::keyClick(target, key);
        }
    };
    struct Case {
        const char* what;
        std::function<void(FrmSifriranje*)> act;
        KeySource source;
    };
    const QList<Case> cases = {
        {"Tab to the first button, Enter",
         [&](FrmSifriranje* s) {
             keys(s, {Qt::Key_Tab, Qt::Key_Return});
         },
         KeySource::New},
        {"Tab to the second button, Space",
         [&](FrmSifriranje* s) {
             keys(s, {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space});
         },
         KeySource::FromSheet},
        {"Ključ z lista clicked",
         [](FrmSifriranje* s) { QTest::mouseClick(s->buttons.at(1), Qt::LeftButton); }, KeySource::FromSheet},
        {"Nov ključ clicked", [](FrmSifriranje* s) { QTest::mouseClick(s->buttons.at(0), Qt::LeftButton); },
         KeySource::New},
        {"Esc", [&](FrmSifriranje* s) { keys(s, {Qt::Key_Escape}); }, KeySource::Cancel},
        {"Prekliči", [](FrmSifriranje* s) { QTest::mouseClick(s->buttons.at(2), Qt::LeftButton); },
         KeySource::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString text;
        QStringList buttons;
        bool stillOpen = false;
        whenOpen<FrmSifriranje>([&](FrmSifriranje* screen) {
            EXPECT_EQ(screen->objectName(), "frmSifriranjeKljuc");
            text = screen->Label1->text() + "\n" + screen->Label2->text();
            buttons = buttonTexts(screen);
            EXPECT_FALSE(buttons.isEmpty() || screen->buttons.at(0)->hasFocus() ||
                         screen->buttons.at(1)->hasFocus() || screen->buttons.at(2)->hasFocus());
            for (const QPushButton* b : screen->buttons) {
                EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
            }
            keys(screen, {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space});
            QCoreApplication::processEvents();
            stillOpen = screen->isVisible() && screen->clicked() == -1;
            c.act(screen);
        });
        EXPECT_EQ(askKeySource(), c.source);
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(buttons, (QStringList{"Nov ključ", "Ključ z lista", "Prekliči"}));
        EXPECT_TRUE(text.contains("»Nov ključ« izberite na prvem računalniku ordinacije"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("»Ključ z lista« izberite na vseh ostalih računalnikih"));
    }
}

// Every text of a window and of its parts (hidden ones too: a click shows them), in a fixed order, with
// where it stands.
QStringList textsOf(const QWidget* window) {
    QStringList texts{"title: " + window->windowTitle()};
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        const QString where =
            QString::fromLatin1(w->metaObject()->className()) + ' ' + w->objectName() + ": ";
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            texts << where + label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            texts << where + button->text();
        } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
            texts << where + group->title();
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            // The paper sizes keep their international names (A4, Letter); the units are names too.
            if (combo->objectName() != QLatin1String("pageSizeCombo") &&
                combo->objectName() != QLatin1String("unitCombo") &&
                combo->objectName() != QLatin1String("printers")) {
                for (int i = 0; i < combo->count(); ++i) {
                    texts << where + combo->itemText(i);
                }
            }
        } else if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                texts << where + tabs->tabText(i);
            }
        }
        if (!w->toolTip().isEmpty()) {
            texts << where + "tip " + w->toolTip();
        }
    }
    return texts;
}

// The print dialog and its printer's properties, as the user meets them.
QStringList printDialogTexts() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    QStringList texts;
    whenOpen<QPrintDialog>([&](QPrintDialog* shown) {
        texts << textsOf(shown);
        auto* properties = shown->findChild<QPushButton*>("properties");
        if (properties == nullptr) {
            shown->reject();
            return;
        }
        whenOpen<QDialog>([&texts, shown](QDialog* props) {
            texts << textsOf(props);
            props->reject();
            QTimer::singleShot(0, shown, &QDialog::reject);
        });
        properties->click();
    });
    dialog.exec();
    return texts;
}

// Qt's own Slovene translation with the texts it lacks: no English is left. Each text is compared with the
// same text of the dialog made without any translation.
TEST(SetupWindows, EveryTextOfThePrintDialogIsSlovene) {
    const QStringList english = printDialogTexts();
    ASSERT_TRUE(english.contains("QLabel type: Write PDF file"))
        << "the dialog without any translation comes first";
    loadSloveneTranslation();
    QStringList slovene;
    {
        const PrintDialogTexts texts;
        slovene = printDialogTexts();
    }
    ASSERT_EQ(slovene.size(), english.size());
    ASSERT_GT(english.size(), 30);
    const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList untranslated;
    for (qsizetype i = 0; i < english.size(); ++i) {
        const QString text = english.at(i).section(": ", 1);
        if (english.at(i) == slovene.at(i) && word.match(text).hasMatch() && text != QLatin1String("PDF")) {
            untranslated << english.at(i);
        }
    }
    EXPECT_TRUE(untranslated.isEmpty()) << untranslated.join('\n').toStdString();
    EXPECT_TRUE(slovene.contains("QLabel type: Zapis v datoteko PDF")) << slovene.join('\n').toStdString();
}

// Printed to a PDF file through the print dialog's own fields: the file is the user's alone and a box says
// where it is, that it holds the key and is to be printed and deleted.
TEST(SetupWindows, ASheetPrintedToAFileIsSaidWhereItIs) {
    loadSloveneTranslation();  // as the utility runs
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    const QString pdf = dir.filePath("obnovitveni list.pdf");
    const RecoverySheet sheet{"/home/ordinacija/baza", "12.12.2026",
                              formatArchiveKey(QByteArray::fromHex("f00dfeedc0ffee0123456789abcdef"))};
    FrmObnovitveniList window(sheet, prompts);
    whenOpen<FrmObnovitveniList>([&](FrmObnovitveniList* preview) {
        whenOpen<QPrintDialog>([&](QPrintDialog* print) {
            auto* printers = print->findChild<QComboBox*>("printers");
            auto* file = print->findChild<QLineEdit*>("filename");
            auto* buttons = print->findChild<QDialogButtonBox*>();
            const int toFile = printers ? printers->findText("Natisni v datoteko (PDF)") : -1;
            EXPECT_GE(toFile, 0);
            if (toFile < 0 || file == nullptr || buttons == nullptr) {
                print->reject();  // nothing to print to: the preview is closed, the test fails above
                QTimer::singleShot(0, preview, &QDialog::reject);
                return;
            }
            printers->setCurrentIndex(toFile);
            file->setText(pdf);
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(preview->CmdNatisni, Qt::LeftButton);
    });
    EXPECT_EQ(window.exec(), QDialog::Accepted);
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(QFile::permissions(pdf) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    ASSERT_EQ(prompts.boxes.size(), 1);
    EXPECT_EQ(prompts.boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(prompts.boxes[0].title, "Šifriranje arhiva");
    EXPECT_EQ(prompts.boxes[0].text, pdfWrittenText(pdf));
    EXPECT_TRUE(prompts.boxes[0].text.contains(pdf));
    EXPECT_TRUE(prompts.boxes[0].text.contains("vsebuje šifrirni ključ: natisnite jo in jo nato izbrišite"));
}

}  // namespace
}  // namespace ma::test
