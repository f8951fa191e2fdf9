// Switching the encryption on and off: the questions, the key typed from a sheet, the sheet printed to a PDF
// file and its check group read back from it, and what reaches the settings.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <deque>
#include <functional>

#include "Doubles.h"
#include "app/EncryptionSetup.h"
#include "app/SingleInstance.h"
#include "archive/ArchiverIdentity.h"
#include "archive/Commands.h"
#include "shared/ArchiveKey.h"

namespace ma::test {
namespace {

// Three distinct keys are made from fixed bytes through formatArchiveKey, so each expectation uses
// the program's own formatting. kNewKey is what the generator returns, kSheetKey is typed from a
// sheet, and kOldKey is one already stored.
const QString kNewKey = formatArchiveKey(QByteArray::fromHex("00112233445566778899aabbccddee"));
const QString kSheetKey = formatArchiveKey(QByteArray::fromHex("1032547698badcfe1032547698badc"));
const QString kOldKey = formatArchiveKey(QByteArray::fromHex("deadbeefdeadbeefdeadbeefdeadbe"));

// boxes() expects every recorded box, of any kind, to carry this title.
const QString kTitle = QStringLiteral("Šifriranje arhiva");
// The messages are compared word for word, so any change to the setup's wording must be made here
// as well.
const QString kKeepQuestion = QStringLiteral(
    "Na tem računalniku je že shranjen šifrirni ključ. Arhivov, šifriranih z njim, brez njega ni mogoče "
    "obnoviti. Ali želite obdržati ta ključ?");
const QString kMistyped = QStringLiteral("Šifrirni ključ ni pravilno prepisan! Preverite znake.");
const QString kCheckWrong =
    QStringLiteral("Zadnja skupina se ne ujema s ključem! Preverite natisnjeni obnovitveni list.");
const QString kSwitchedOn = QStringLiteral(
    "Šifriranje arhiva je vklopljeno. Obnovitveni list hranite ločeno od zunanjih medijev z arhivi.");
const QString kOffQuestion = QStringLiteral(
    "Ali res želite izklopiti šifriranje arhiva? Novi arhivi ne bodo šifrirani. Ključ ostane shranjen, da je "
    "mogoče obnoviti šifrirane arhive.");
const QString kSwitchedOff =
    QStringLiteral("Šifriranje arhiva je izklopljeno. Novi arhivi ne bodo šifrirani.");

// The sheet goes to a PDF file instead of a printer; the user may close the preview instead.
class PdfSheetPrinter : public SheetPrinter {
  public:
    explicit PdfSheetPrinter(QString folder) : folder_(std::move(folder)) {}
    // Every sheet is recorded, even when printing is cancelled, and then false is returned without
    // writing. Otherwise the file is numbered by the count of sheets, so the second goes to
    // list-2.pdf, and lastPdf names it for checkGroupFromSheet.
    bool print(const RecoverySheet& sheet) override {
        sheets.append(sheet);
        if (cancel) {
            return false;
        }
        lastPdf = folder_ + QStringLiteral("/list-%1.pdf").arg(sheets.size());
        return writeRecoverySheetPdf(sheet, lastPdf);
    }
    bool cancel = false;
    QList<RecoverySheet> sheets;
    QString lastPdf;

  private:
    QString folder_;
};

// The setup's screens, answered from a script.
class ScriptedScreens : public SetupScreens {
  public:
    // Each screen appends its name to shown so a case can compare the order of screens, then gives
    // the scripted answer.
    bool introduce() override {
        shown.append(QStringLiteral("uvod"));
        return introAccepted;
    }
    KeyChoice chooseKey() override {
        shown.append(QStringLiteral("izbira"));
        return choice;
    }
    bool introAccepted = true;
    KeyChoice choice = KeyChoice::New;
    QStringList shown;
};

// The key dialog, typed into from a script; each entry may read the printed sheet.
class ScriptedKeyEntry : public KeyEntry {
  public:
    using Entry = std::function<std::optional<QString>(const PdfSheetPrinter&)>;
    // Each call's arguments are kept so a test can check that a retry brings back the typed text
    // with the cursor placed.
    struct Asked {
        QString title;
        QString prompt;
        QString previous;
        int cursor;
    };
    explicit ScriptedKeyEntry(const PdfSheetPrinter& printer) : printer_(printer) {}
    // Each call is recorded before anything else. When the script runs out the dialog answers as
    // cancelled, so a case with too few entries ends Cancelled instead of looping.
    std::optional<QString> ask(const QString& title, const QString& prompt, const QString& previous,
                               int cursor) override {
        asked.append({title, prompt, previous, cursor});
        if (script.empty()) {
            return std::nullopt;
        }
        // An entry is handed the printer so that one reading the check group sees the sheet
        // printed just before the dialog was asked.
        const Entry entry = script.front();
        script.pop_front();
        return entry(printer_);
    }
    std::deque<Entry> script;
    QList<Asked> asked;

  private:
    const PdfSheetPrinter& printer_;
};

// typed answers a fixed text whatever the sheet says; cancelled answers as a closed dialog.
ScriptedKeyEntry::Entry typed(const QString& text) {
    return [text](const PdfSheetPrinter&) { return std::optional<QString>(text); };
}
std::optional<QString> cancelled(const PdfSheetPrinter&) {
    return std::nullopt;
}
// The last group of the key as it stands on the printed page (read with pdftotext where it is installed).
std::optional<QString> checkGroupFromSheet(const PdfSheetPrinter& printer) {
    // A check group can only be read after a sheet has been written.
    EXPECT_FALSE(printer.lastPdf.isEmpty());
    // Without pdftotext the group comes from the recorded sheet's key through
    // archiveKeyCheckGroup. The case still runs, but it does not then show that the PDF carries
    // the key.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        return archiveKeyCheckGroup(printer.sheets.last().key);
    }
    QProcess process;
    process.start("pdftotext", {"-layout", "-enc", "UTF-8", printer.lastPdf, "-"});
    // The process gets at most 60 seconds to finish.
    process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // Matches a line holding nothing but seven hyphen-joined groups of four capital letters or
    // digits and captures the seventh. So a line "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-GGGG" yields
    // "GGGG".
    const QRegularExpressionMatch m =
        QRegularExpression("^\\s*(?:[0-9A-Z]{4}-){6}([0-9A-Z]{4})\\s*$", QRegularExpression::MultilineOption)
            .match(text);
    EXPECT_TRUE(m.hasMatch()) << text.toStdString();
    // The group is lowered before it is returned.
    return m.captured(1).toLower();  // typed in small letters
}

class EncryptionSetupTest : public ::testing::Test {
  public:
    // Each call builds a new EncryptionSetup over the shared doubles. The generator counts its
    // calls in keysMade and always returns kNewKey, so a case can tell whether a key was made.
    SetupOutcome switchOn() {
        EncryptionSetup setup(services, globals, screens, keys, printer, [this] {
            ++keysMade;
            return kNewKey;
        });
        return setup.switchOn();
    }
    SetupOutcome switchOff() {
        EncryptionSetup setup(services, globals, screens, keys, printer, [this] {
            ++keysMade;
            return kNewKey;
        });
        return setup.switchOff();
    }
    QString setting(const QString& key) const { return inst.settings.get("Arhiv", key); }
    void store(const QString& key, const QString& value) { inst.settings.values["Arhiv/" + key] = value; }
    // Keeps only boxes of the given kind, while still checking the title of every box.
    QStringList boxes(BoxKind kind) const {
        QStringList texts;
        for (const auto& box : inst.prompts.boxes) {
            EXPECT_EQ(box.title, kTitle);
            if (box.kind == kind) {
                texts.append(box.text);
            }
        }
        return texts;
    }
    // No key, nor a group of one, in any box or in the log.
    void expectNoKeyShown() const {
        // Gathers all box texts, plus the log when it exists. No hyphen-separated group of any of
        // the three keys may appear in them in any letter case, so neither a whole key nor one
        // group of it may be shown.
        QString shown;
        for (const auto& box : inst.prompts.boxes) {
            shown += box.text + '\n';
        }
        if (QFile::exists(inst.programFolder + "/arhiv/logfile.mdk")) {
            shown += inst.logLines().join('\n');
        }
        for (const QString& key : {kNewKey, kSheetKey, kOldKey}) {
            for (const QString& group : key.split('-')) {
                EXPECT_FALSE(shown.contains(group, Qt::CaseInsensitive)) << group.toStdString();
            }
        }
    }

    // Member order matters: services and globals are initialised from inst, and keys from printer,
    // so those must be declared first.
    Installation inst;
    Services services = inst.services();
    Globals globals = inst.globals();
    PdfSheetPrinter printer{inst.root.path()};
    ScriptedScreens screens;
    ScriptedKeyEntry keys{printer};
    int keysMade = 0;
};

TEST_F(EncryptionSetupTest, SwitchingOnStoresTheKeyOnlyOnceTheSheetsCheckGroupIsTypedBack) {
    // The loose form is in small letters, with spaces for hyphens, 'o' for '0' and 'l' for '1',
    // and must still be accepted as kSheetKey. The mistyped form changes the first character to
    // 'A', or to 'B' if it already was 'A', so its first group is wrong.
    QString loose = kSheetKey.toLower();
    loose.replace('-', ' ').replace('0', 'o').replace('1', 'l');
    QString mistyped = kSheetKey;
    mistyped[0] = mistyped[0] == 'A' ? 'B' : 'A';

    const QStringList both = {"uvod", "izbira"};
    // One row per run of switchOn: stored settings, scripted answers, screens and key entries in;
    // outcome, key, screens shown and boxes out. An empty key means no sheet is expected.
    struct Case {
        const char* what;
        QString storedKey;
        QString storedOn;
        QList<Answer> answers;  // to the questions, in order
        bool introAccepted;
        KeyChoice choice;
        std::deque<ScriptedKeyEntry::Entry> entries;
        bool printCancelled;
        SetupOutcome outcome;
        QString key;  // the key on the sheet and, when switched on, in the settings
        QStringList screens;
        QStringList questions;
        QStringList errors;
    };
    const QList<Case> cases = {
        {"a new key",
         "",
         "",
         {},
         true,
         KeyChoice::New,
         {checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kNewKey,
         both,
         {},
         {}},
        {"the key of an existing sheet, typed loosely",
         "",
         "",
         {},
         true,
         KeyChoice::FromSheet,
         {typed(loose), checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kSheetKey,
         both,
         {},
         {}},
        {"a mistyped key, then the right one",
         "",
         "0",
         {},
         true,
         KeyChoice::FromSheet,
         {typed(mistyped), typed(kSheetKey), checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kSheetKey,
         both,
         {},
         {kMistyped}},
        {"a wrong check group, then the right one",
         "",
         "",
         {},
         true,
         KeyChoice::New,
         {typed("zzzz"), checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kNewKey,
         both,
         {},
         {kCheckWrong}},
        {"the stored key kept: its sheet printed again",
         kOldKey,
         "1",
         {Answer::Yes},
         true,
         KeyChoice::Cancel,
         {checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kOldKey,
         {"uvod"},
         {kKeepQuestion},
         {}},
        {"the stored key given up for a new one",
         kOldKey,
         "0",
         {Answer::No},
         true,
         KeyChoice::New,
         {checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kNewKey,
         both,
         {kKeepQuestion},
         {}},
        {"a stored setting that is no key is not offered",
         "ABCD-EFGH",
         "",
         {},
         true,
         KeyChoice::New,
         {checkGroupFromSheet},
         false,
         SetupOutcome::SwitchedOn,
         kNewKey,
         both,
         {},
         {}},
        // Cancelled: nothing changes.
        {"cancelled at the introduction",
         kOldKey,
         "0",
         {},
         false,
         KeyChoice::New,
         {},
         false,
         SetupOutcome::Cancelled,
         "",
         {"uvod"},
         {},
         {}},
        {"cancelled at the choice of the key",
         "",
         "",
         {},
         true,
         KeyChoice::Cancel,
         {},
         false,
         SetupOutcome::Cancelled,
         "",
         both,
         {},
         {}},
        {"cancelled at the key",
         "",
         "",
         {},
         true,
         KeyChoice::FromSheet,
         {cancelled},
         false,
         SetupOutcome::Cancelled,
         "",
         both,
         {},
         {}},
        {"cancelled after a mistyped key",
         "",
         "",
         {},
         true,
         KeyChoice::FromSheet,
         {typed(mistyped), cancelled},
         false,
         SetupOutcome::Cancelled,
         "",
         both,
         {},
         {kMistyped}},
        {"the preview closed without printing",
         "",
         "",
         {},
         true,
         KeyChoice::New,
         {},
         true,
         SetupOutcome::Cancelled,
         kNewKey,
         both,
         {},
         {}},
        {"cancelled at the check group",
         kOldKey,
         "0",
         {Answer::No},
         true,
         KeyChoice::New,
         {cancelled},
         false,
         SetupOutcome::Cancelled,
         kNewKey,
         both,
         {kKeepQuestion},
         {}},
        {"a wrong check group, then cancelled",
         "",
         "",
         {},
         true,
         KeyChoice::New,
         {typed("zzzz"), cancelled},
         false,
         SetupOutcome::Cancelled,
         kNewKey,
         both,
         {},
         {kCheckWrong}},
    };
    // Every shared double is reset for each case. The settings are cleared and seeded with only
    // the database folder and the case's stored key and switch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inst.settings.values.clear();
        inst.settings.values["Baze/MDB"] = inst.databaseFolder;
        if (!c.storedKey.isEmpty()) {
            store("Kljuc", c.storedKey);
        }
        if (!c.storedOn.isEmpty()) {
            store("Sifriranje", c.storedOn);
        }
        // The snapshot is taken after seeding, so a case that does not switch on must leave
        // exactly these values.
        const auto before = inst.settings.values;
        inst.settings.writes = 0;
        inst.prompts.boxes.clear();
        inst.prompts.script.assign(c.answers.begin(), c.answers.end());
        screens.introAccepted = c.introAccepted;
        screens.choice = c.choice;
        screens.shown.clear();
        keys.script = c.entries;
        keys.asked.clear();
        printer.sheets.clear();
        printer.lastPdf.clear();
        printer.cancel = c.printCancelled;
        // The log is removed so that its presence afterwards shows whether the setup wrote to it.
        QFile::remove(inst.programFolder + "/arhiv/logfile.mdk");

        EXPECT_EQ(switchOn(), c.outcome);
        EXPECT_EQ(screens.shown, c.screens);
        EXPECT_EQ(boxes(BoxKind::Question), c.questions);
        EXPECT_EQ(boxes(BoxKind::Error), c.errors);
        // Exactly one sheet is printed even when entries are retried, and it carries the database
        // folder and the expected key.
        if (!c.key.isEmpty()) {
            // One sheet, with the practice's folder, today's date and the key.
            ASSERT_EQ(printer.sheets.size(), 1);
            EXPECT_EQ(printer.sheets[0].key, c.key);
            EXPECT_EQ(printer.sheets[0].databaseFolder, inst.databaseFolder);
            EXPECT_EQ(printer.sheets[0].date, "12.12.2026");
        } else {
            EXPECT_TRUE(printer.sheets.isEmpty());
        }
        // Switching on writes both settings, shows one information box and logs one line. Any
        // other outcome leaves the settings untouched with no writes, no information and no log
        // file.
        if (c.outcome == SetupOutcome::SwitchedOn) {
            EXPECT_EQ(setting("Kljuc"), c.key);
            EXPECT_EQ(setting("Sifriranje"), "1");
            EXPECT_EQ(boxes(BoxKind::Information), QStringList{kSwitchedOn});
            EXPECT_EQ(inst.logLines(), QStringList{"Šifriranje arhiva vklopljeno"});
        } else {
            EXPECT_EQ(inst.settings.values, before);
            EXPECT_EQ(inst.settings.writes, 0);
            EXPECT_TRUE(boxes(BoxKind::Information).isEmpty());
            EXPECT_FALSE(QFile::exists(inst.programFolder + "/arhiv/logfile.mdk"));
        }
        // A key is made exactly once in the cases that expect kNewKey, including those later
        // cancelled, and never when a sheet's or stored key is used.
        EXPECT_EQ(keysMade, c.key == kNewKey ? 1 : 0);
        keysMade = 0;
        // The key dialog is asked again with what was typed, so that only the mistake is mended: a key with
        // the cursor where its first wrong group begins, the check group with the cursor at its end.
        for (qsizetype i = 1; i < keys.asked.size(); ++i) {
            // Two consecutive calls with one title are a retry after an error.
            if (keys.asked[i].title == keys.asked[i - 1].title) {
                const auto& again = keys.asked[i];
                EXPECT_FALSE(again.previous.isEmpty());
                // A key retry puts the cursor where archiveKeyFirstWrongGroup says, and a
                // check-group retry passes -1.
                EXPECT_EQ(again.cursor,
                          again.title == kSetupKeyTitle ? *archiveKeyFirstWrongGroup(again.previous) : -1);
            }
        }
        // Only the key dialog and the check-group dialog are ever asked.
        for (const auto& asked : keys.asked) {
            EXPECT_TRUE(asked.title == "Šifriranje arhiva - šifrirni ključ" ||
                        asked.title == "Šifriranje arhiva - kontrolna skupina")
                << asked.title.toStdString();
        }
        expectNoKeyShown();
    }
}

// Settings that cannot be written leave the encryption as it was; a key that cannot be made is said.
TEST_F(EncryptionSetupTest, WhatCannotBeStoredOrMadeSwitchesNothingOn) {
    // Throws FsError 28 when one chosen key is written; every other write goes through.
    class FailingSettings : public MemorySettings {
      public:
        void set(const QString& section, const QString& key, const QString& value) override {
            if (key == failingKey) {
                throw FsError{28, "No space left on device"};
            }
            MemorySettings::set(section, key, value);
        }
        QString failingKey;
    };
    // One pass for each of the two settings. Whichever write fails, both keep their old values and
    // the outcome is Failed.
    for (const QString failing : {"Kljuc", "Sifriranje"}) {
        SCOPED_TRACE(failing.toStdString());
        FailingSettings settings;
        settings.values["Arhiv/Kljuc"] = kOldKey;
        settings.values["Arhiv/Sifriranje"] = "0";
        settings.failingKey = failing;
        Services s = services;
        // The Services is rebuilt with the failing settings, and every other service is taken from
        // the installation.
        Services withFailing{settings, s.drives, s.fs,       s.processes, s.prompts,      s.clock,
                             s.locale, s.screen, s.registry, s.desktop,   s.programFolder};
        inst.prompts.boxes.clear();
        // The question is answered No, so the new key must be written, which reaches the failing
        // write.
        inst.prompts.script = {Answer::No};  // a new key in place of the stored one
        screens.choice = KeyChoice::New;
        keys.script = {checkGroupFromSheet};
        EncryptionSetup setup(withFailing, globals, screens, keys, printer, [] { return kNewKey; });
        EXPECT_EQ(setup.switchOn(), SetupOutcome::Failed);
        EXPECT_EQ(settings.get("Arhiv", "Kljuc"), kOldKey);
        EXPECT_EQ(settings.get("Arhiv", "Sifriranje"), "0");
        // The error box carries the FsError code and message as "28 - ...".
        EXPECT_EQ(boxes(BoxKind::Error),
                  QStringList{"Šifriranja ni bilo mogoče vklopiti, nastavitev ni bilo mogoče shraniti: 28 - "
                              "No space left on device"});
        EXPECT_TRUE(boxes(BoxKind::Information).isEmpty());
    }

    // When the generator throws, the outcome is Failed, the code and message are shown, and
    // nothing is stored.
    inst.prompts.boxes.clear();
    screens.choice = KeyChoice::New;
    EncryptionSetup setup(services, globals, screens, keys, printer, []() -> QString {
        throw FsError{38, "Function not implemented"};
    });
    EXPECT_EQ(setup.switchOn(), SetupOutcome::Failed);
    EXPECT_EQ(boxes(BoxKind::Error),
              QStringList{"Šifrirnega ključa ni bilo mogoče izdelati: 38 - Function not implemented"});
    EXPECT_EQ(setting("Sifriranje"), "");
    EXPECT_EQ(setting("Kljuc"), "");
}

// Switching off keeps the key, so that the encrypted archives can still be restored.
// Another archiver beside the utility (the Windows one of an older installation) cannot encrypt: switching on
// is refused before any screen, no key is made or shown, and the settings stay as they were. The utility's
// own archiver answers as itself.
TEST_F(EncryptionSetupTest, AnotherArchiverIsRefusedBeforeAnyKeyIsMade) {
    // These three output lines and exit status 7 answer the identity query. Only that query may
    // run, and exactly one command is expected, so the refusal comes before any screen.
    const QStringList foreign = {"RAR 6.24 x64   Copyright (c) 1993-2023 Alexander Roshal   3 Oct 2023", "",
                                 "Usage:     rar <command> -<switch 1> -<switch N> <archive> <files...>"};
    inst.processes.hook = [&](const Command& c) -> std::optional<int> {
        EXPECT_EQ(c.arguments, QStringList{kArchiverIdentitySwitch});
        for (const QString& line : foreign) {
            c.onOutputLine(line.toUtf8());
        }
        return 7;
    };
    store("Sifriranje", "0");

    EXPECT_EQ(switchOn(), SetupOutcome::Failed);

    EXPECT_EQ(
        boxes(BoxKind::Error),
        QStringList{"Program " + archiverName() +
                    " v mapi programa ni arhivar Medikant Arhiva in ne zna šifrirati arhivov! Šifriranja "
                    "ni mogoče vklopiti."});
    EXPECT_TRUE(screens.shown.isEmpty());
    EXPECT_EQ(keysMade, 0);
    EXPECT_TRUE(printer.sheets.isEmpty());
    EXPECT_EQ(setting("Sifriranje"), "0");
    EXPECT_EQ(setting("Kljuc"), "");
    EXPECT_EQ(inst.processes.commands.size(), 1);

    // The utility's own archiver, as the installation has it.
    inst.processes.hook = nullptr;
    // With the hook removed, the installed archiver answers and archiverKind reports Own.
    EXPECT_EQ(archiverKind(inst.processes, globals), ArchiverKind::Own);
}

// An archiver that cannot be run at all (damaged, not a program) is no archiver that encrypts: refused the
// same way, nothing made or stored.
TEST_F(EncryptionSetupTest, AnArchiverThatCannotRunIsRefused) {
    // The archiver file is replaced by text, so it cannot be started at all.
    writeFile(archiverIn(inst.programFolder), "not a program");
    store("Sifriranje", "0");

    EXPECT_EQ(switchOn(), SetupOutcome::Failed);

    EXPECT_EQ(boxes(BoxKind::Error),
              QStringList{"Programa " + archiverName() +
                          " v mapi programa ni mogoče zagnati! Šifriranja ni mogoče vklopiti."});
    EXPECT_TRUE(screens.shown.isEmpty());
    EXPECT_EQ(keysMade, 0);
    EXPECT_EQ(setting("Sifriranje"), "0");
    EXPECT_EQ(setting("Kljuc"), "");
}

TEST_F(EncryptionSetupTest, SwitchingOffAfterAQuestionKeepsTheKey) {
    // An empty `on` means the Sifriranje setting is absent, not set to an empty value.
    struct Case {
        const char* what;
        QString on;
        Answer answer;
        SetupOutcome outcome;
        QString onAfter;
        QStringList questions;
        QStringList information;
    };
    const QList<Case> cases = {
        {"on, Yes", "1", Answer::Yes, SetupOutcome::SwitchedOff, "0", {kOffQuestion}, {kSwitchedOff}},
        {"on, No", "1", Answer::No, SetupOutcome::Cancelled, "1", {kOffQuestion}, {}},
        {"not on", "0", Answer::Yes, SetupOutcome::WasOff, "0", {}, {"Šifriranje arhiva ni vklopljeno."}},
        {"never switched on",
         "",
         Answer::Yes,
         SetupOutcome::WasOff,
         "",
         {},
         {"Šifriranje arhiva ni vklopljeno."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting is removed before the case's value is stored, so the "never switched on"
        // case has none at all.
        inst.settings.values.remove("Arhiv/Sifriranje");
        store("Kljuc", kOldKey);
        if (!c.on.isEmpty()) {
            store("Sifriranje", c.on);
        }
        inst.settings.writes = 0;
        inst.prompts.boxes.clear();
        inst.prompts.script = {c.answer};
        QFile::remove(inst.programFolder + "/arhiv/logfile.mdk");

        EXPECT_EQ(switchOff(), c.outcome);
        EXPECT_EQ(setting("Sifriranje"), c.onAfter);
        EXPECT_EQ(setting("Kljuc"), kOldKey);
        // Exactly one write, and a log file, appear only when switching off happens; the key is
        // never touched.
        EXPECT_EQ(inst.settings.writes, c.outcome == SetupOutcome::SwitchedOff ? 1 : 0);
        EXPECT_EQ(boxes(BoxKind::Question), c.questions);
        EXPECT_EQ(boxes(BoxKind::Information), c.information);
        EXPECT_EQ(QFile::exists(inst.programFolder + "/arhiv/logfile.mdk"),
                  c.outcome == SetupOutcome::SwitchedOff);
        EXPECT_TRUE(printer.sheets.isEmpty());
        EXPECT_TRUE(keys.asked.isEmpty());
        EXPECT_TRUE(screens.shown.isEmpty());
        expectNoKeyShown();
    }
    EXPECT_EQ(keysMade, 0);
}

TEST_F(EncryptionSetupTest, ExitStatusesAndAnotherRunningUtility) {
    // Whatever ends without error exits 0, Cancelled exits 1 and Failed exits 7.
    EXPECT_EQ(exitFor(SetupOutcome::SwitchedOn), 0);
    EXPECT_EQ(exitFor(SetupOutcome::SwitchedOff), 0);
    EXPECT_EQ(exitFor(SetupOutcome::WasOff), 0);
    EXPECT_EQ(exitFor(SetupOutcome::Cancelled), 1);
    EXPECT_EQ(exitFor(SetupOutcome::Failed), 7);

    // The folder is made so the lock file can be placed. Holding the lock here plays the running
    // window.
    QDir().mkpath(inst.programFolder + "/arhiv");
    InstanceLock window;
    ASSERT_TRUE(window.acquire(instanceLockFile(inst.programFolder)));
    store("Sifriranje", "1");
    inst.settings.writes = 0;
    for (const bool off : {false, true}) {
        // Both switching on and switching off return kSetupAnotherInstance, one box each, with
        // nothing written.
        EXPECT_EQ(runEncryptionSetup(services, off), kSetupAnotherInstance);
    }
    ASSERT_EQ(inst.prompts.boxes.size(), 2);
    EXPECT_EQ(inst.prompts.boxes[0].text, "Program Medikant Arhiv je že zagnan!");
    EXPECT_EQ(inst.settings.writes, 0);
}

}  // namespace
}  // namespace ma::test
