// The About box, reading the registry, starting System Information, and the picture of the utility.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Doubles.h"
#include "dialogs/FrmAbout.h"
#include "dialogs/Picture.h"

namespace ma::test {
namespace {

// Every value of these tests sits under this key; the "missing key" row asks for a different key,
// which nothing fills.
const QString kTestKey = QStringLiteral("SOFTWARE\\Medikant\\Test");

// Builds the data from raw byte values, so that rows can hold zero bytes, which a string literal
// would end at.
QByteArray bytes(std::initializer_list<unsigned char> list) {
    QByteArray data;
    for (const unsigned char c : list) {
        data.append(static_cast<char>(c));
    }
    return data;
}

// Files the value under the local machine root written in hexadecimal, a backslash and the key
// path, with the name mapping to its type and data.
void putValue(FakeRegistry& registry, const QString& key, const QString& name, std::uint32_t type,
              const QByteArray& data) {
    registry.keys[QString::number(Registry::kLocalMachine, 16) + '\\' + key][name] = {type, data};
}

// Strings read the same with or without their closing NUL. Numbers are four little-endian bytes
// shown in hexadecimal after "&h" without leading zeros: 78 56 34 12 gives &h12345678, and 00 01
// 00 00 gives &h100. Types 3 and 2 still return true but leave the value as it was ("vorher").
TEST(GetKeyValue, ReadsEachTypeOfValue) {
    const struct {
        const char* what;
        std::uint32_t type;
        QByteArray data;
        QString expected;
    } table[] = {
        {"string with its NUL", Registry::kString, QByteArray("C:\\Windows\\msinfo32.exe", 24),
         "C:\\Windows\\msinfo32.exe"},
        {"string without NUL", Registry::kString, QByteArray("MSINFO"), "MSINFO"},
        {"empty string", Registry::kString, QByteArray(1, '\0'), ""},
        {"number", Registry::kDword, bytes({0x78, 0x56, 0x34, 0x12}), "&h12345678"},
        {"number with zero bytes", Registry::kDword, bytes({0x0D, 0x0C, 0x0B, 0x0A}), "&hA0B0C0D"},
        {"number ending in a zero byte", Registry::kDword, bytes({0x00, 0x01, 0x00, 0x00}), "&h100"},
        {"zero", Registry::kDword, bytes({0, 0, 0, 0}), "&h0"},
        {"binary", 3, bytes({1, 2, 3}), "vorher"},
        {"expandable string", 2, QByteArray("%WINDIR%", 9), "vorher"},
    };
    // Each row gets a fresh registry, and openKeys of 0 checks that every key opened was closed
    // again.
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        FakeRegistry registry;
        putValue(registry, kTestKey, "Value", row.type, row.data);
        QString value = "vorher";
        EXPECT_TRUE(GetKeyValue(registry, Registry::kLocalMachine, kTestKey, "Value", value));
        EXPECT_EQ(value, row.expected);
        EXPECT_EQ(registry.openKeys, 0);
    }
}

// Each failing row must clear the value rather than leave "vorher", and must still close any key
// it opened.
TEST(GetKeyValue, FailsWithAnEmptyValueAndClosesTheKey) {
    const struct {
        const char* what;
        QString key;
        QString name;
    } table[] = {
        {"missing key", "SOFTWARE\\Manjka", "Value"},
        {"missing value", kTestKey, "Manjka"},
        {"value longer than the buffer", kTestKey, "Long"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        FakeRegistry registry;
        putValue(registry, kTestKey, "Value", Registry::kString, "x");
        // The "value longer than the buffer" row reads this 1025-byte string.
        putValue(registry, kTestKey, "Long", Registry::kString, QByteArray(1025, 'a'));
        QString value = "vorher";
        EXPECT_FALSE(GetKeyValue(registry, Registry::kLocalMachine, row.key, row.name, value));
        EXPECT_EQ(value, QString());
        EXPECT_EQ(registry.openKeys, 0);
    }
}

// services and globals are taken from inst, and later changes to inst's doubles (settings,
// prompts, registry, desktop) show through services, which the tests below depend on.
class AboutBox : public ::testing::Test {
  protected:
    Installation inst{false};
    Services services = inst.services();
    Globals globals = inst.globals();

    // A missing child is reported by name and comes back null; text() then dereferences it, so a
    // missing label stops the test.
    template <typename T>
    static T* child(FrmAbout& box, const char* name) {
        T* widget = box.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString text(FrmAbout& box, const char* name) { return child<QLabel>(box, name)->text(); }
};

TEST_F(AboutBox, ShowsTitleVersionDescriptionCopyrightAndPicture) {
    FrmAbout box(services, globals);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.windowTitle(), "Medikant Arhiv");
    EXPECT_EQ(text(box, "lblTitle"), "Medikant Arhiv");
    EXPECT_EQ(text(box, "lblVersion"), "Verzija: 3.1");
    EXPECT_EQ(text(box, "lblDescription"),
              "Medikant Arhiv - program za arhiviranje Medikantove baze podatkov");
    EXPECT_TRUE(text(box, "LblCopyright").startsWith("Copyright"));
    EXPECT_FALSE(text(box, "lblDisclaimer").isEmpty());
    EXPECT_FALSE(text(box, "Label1").isEmpty());
    EXPECT_FALSE(child<QLabel>(box, "Image1")->pixmap().isNull());
    EXPECT_EQ(child<QPushButton>(box, "cmdOK")->text(), "OK");
    EXPECT_EQ(child<QPushButton>(box, "cmdSysInfo")->text(), "&Sistem Info...");

    // OK both hides the box and accepts it.
    QTest::mouseClick(child<QPushButton>(box, "cmdOK"), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

// The first box lives in its own scope, so it reads the settings before any last archive is
// stored.
TEST_F(AboutBox, ShowsWhenTheLastArchiveWasMadeWhole) {
    {
        FrmAbout box(services, globals);
        EXPECT_EQ(text(box, "lblZadnjiArhiv"), "Zadnji uspešen arhiv: še ni bil izdelan");
    }
    inst.settings.values["Arhiv/ZadnjiArhiv"] = "12.12.2026 19:31:07";
    FrmAbout box(services, globals);
    EXPECT_EQ(text(box, "lblZadnjiArhiv"), "Zadnji uspešen arhiv: 12.12.2026 19:31:07");
    // Below the version, above the description.
    const int version = child<QLabel>(box, "lblVersion")->geometry().bottom();
    // The label must fit between the bottom of the version and the top of the description,
    // touching allowed.
    const QRect last = child<QLabel>(box, "lblZadnjiArhiv")->geometry();
    EXPECT_GE(last.top(), version);
    EXPECT_LE(last.bottom(), child<QLabel>(box, "lblDescription")->geometry().top());
}

// With an empty registry no lookup for the program can succeed, so each press must give one plain
// box with the message, start no program and leave the About box open.
TEST_F(AboutBox, SystemInformationButtonOnThisPlatformSaysItIsUnavailable) {
    EmptyRegistry registry;
    Services here = services;
    Services withEmptyRegistry{here.settings, here.drives,  here.fs,           here.processes,
                               here.prompts,  here.clock,   here.locale,       here.screen,
                               registry,      here.desktop, here.programFolder};
    FrmAbout box(withEmptyRegistry, globals);
    box.show();
    // A click, and Enter while the button has the focus (not the default button OK).
    const std::function<void(QPushButton*)> presses[] = {
        [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); },
        [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Return); },
    };
    for (const auto& press : presses) {
        // Cleared before each press, so the count of one holds for that press alone.
        inst.prompts.boxes.clear();
        press(child<QPushButton>(box, "cmdSysInfo"));
        ASSERT_EQ(inst.prompts.boxes.size(), 1);
        EXPECT_EQ(inst.prompts.boxes[0].kind, BoxKind::Plain);
        EXPECT_EQ(inst.prompts.boxes[0].title, "Medikant Arhiv");
        EXPECT_EQ(inst.prompts.boxes[0].text, "System Information Is Unavailable At This Time");
        EXPECT_TRUE(inst.desktop.programs.isEmpty());
        EXPECT_TRUE(box.isVisible());
    }
}

// The PATH value is started as written, without checking that the file is there. The tools folder
// gives folder/MSINFO32.EXE only when that file exists, and a failing existence check counts as no
// file. Every row that starts nothing shows the unavailable message instead.
TEST_F(AboutBox, StartSysInfoFindsTheProgramThroughTheRegistry) {
    const QString folder = inst.root.path() + "/msinfo";
    const QString program = folder + "/MSINFO32.EXE";
    const QString pathKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
    const QString locationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
    const struct {
        const char* what;
        std::function<void()> arrange;
        QStringList started;
    } table[] = {
        {"the path value",
         [&] { putValue(inst.registry, pathKey, "PATH", Registry::kString, "C:\\msinfo.exe"); },
         {"C:\\msinfo.exe"}},
        {"the tools folder with the program",
         [&] {
             putValue(inst.registry, locationKey, "MSINFO", Registry::kString, folder.toLocal8Bit());
             writeFile(program, "MZ");
         },
         {program}},
        {"the tools folder without the program",
         [&] { putValue(inst.registry, locationKey, "MSINFO", Registry::kString, folder.toLocal8Bit()); },
         {}},
        {"the folder check fails",
         [&] {
             putValue(inst.registry, locationKey, "MSINFO", Registry::kString, folder.toLocal8Bit());
             writeFile(program, "MZ");
             inst.fs.failOn("fileExists");
         },
         {}},
        {"no keys", [] {}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // inst outlives the rows, so its registry, started programs, boxes and fault are reset,
        // and the program file is removed so that one row's file does not reach the next.
        inst.registry.keys.clear();
        inst.desktop.programs.clear();
        inst.prompts.boxes.clear();
        inst.fs.fault = nullptr;
        QFile::remove(program);
        row.arrange();
        FrmAbout box(services, globals);
        // Called directly, so the box need not be shown.
        box.StartSysInfo();
        EXPECT_EQ(inst.desktop.programs, row.started);
        if (row.started.isEmpty()) {
            ASSERT_EQ(inst.prompts.boxes.size(), 1);
            EXPECT_EQ(inst.prompts.boxes[0].text, "System Information Is Unavailable At This Time");
        } else {
            EXPECT_TRUE(inst.prompts.boxes.isEmpty());
        }
        // Whatever path the lookup took, every key it opened must be closed.
        EXPECT_EQ(inst.registry.openKeys, 0);
    }
}

// At each size the picture fills the exact square, keeps its corner transparent and its middle
// fully opaque; the icon offers at least 16 and 256 pixel sizes.
TEST(Picture, RendersTheIconAtEverySize) {
    for (const int size : {16, 48, 128}) {
        const QImage image = appPicture(size).toImage();
        EXPECT_EQ(image.width(), size);
        EXPECT_EQ(image.height(), size);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "corner transparent";
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "middle drawn";
    }
    const QIcon icon = appIcon();
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
    EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
}

}  // namespace
}  // namespace ma::test
