/*
 * Runs the setup that switches archive encryption on or off, and turns each result into an exit
 * status. switchOn first checks that the archiver in the program folder can be run and is not
 * foreign, then shows the introduction. It then takes a key (the stored one if the user keeps it,
 * one typed from a sheet, or a new one from makeKey_), prints the recovery sheet and asks for its
 * check group. Only after all that does it write the key and the switch and read both back.
 * switchOff writes only the switch. runEncryptionSetup claims one instance per program folder,
 * then connects the window-backed screens, key dialog and printer. Errors from the settings store
 * arrive as FsError and become a Failed outcome shown in a box.
 */
#include "app/EncryptionSetup.h"

#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "archive/ArchiverIdentity.h"
#include "dialogs/FrmKljuc.h"
#include "dialogs/FrmSifriranje.h"
#include "shared/ArchiveKey.h"
#include "shared/Log.h"

namespace ma {

namespace {

// Section under which every setting of the setup is read and written.
const QString kArhiv = QStringLiteral("Arhiv");
const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("0");

const QString kKeepStoredKey = QStringLiteral(
    "Na tem računalniku je že shranjen šifrirni ključ. Arhivov, šifriranih z njim, brez njega ni mogoče "
    "obnoviti. Ali želite obdržati ta ključ?");
const QString kMistyped = QStringLiteral("Šifrirni ključ ni pravilno prepisan! Preverite znake.");
const QString kCheckWrong =
    QStringLiteral("Zadnja skupina se ne ujema s ključem! Preverite natisnjeni obnovitveni list.");
const QString kNoKey = QStringLiteral("Šifrirnega ključa ni bilo mogoče izdelati: ");
const QString kOnFailed =
    QStringLiteral("Šifriranja ni bilo mogoče vklopiti, nastavitev ni bilo mogoče shraniti: ");
const QString kSwitchedOn = QStringLiteral(
    "Šifriranje arhiva je vklopljeno. Obnovitveni list hranite ločeno od zunanjih medijev z arhivi.");
const QString kAskOff = QStringLiteral(
    "Ali res želite izklopiti šifriranje arhiva? Novi arhivi ne bodo šifrirani. Ključ ostane shranjen, da je "
    "mogoče obnoviti šifrirane arhive.");
const QString kOffFailed =
    QStringLiteral("Šifriranja ni bilo mogoče izklopiti, nastavitev ni bilo mogoče shraniti: ");
const QString kSwitchedOff =
    QStringLiteral("Šifriranje arhiva je izklopljeno. Novi arhivi ne bodo šifrirani.");
const QString kWasOff = QStringLiteral("Šifriranje arhiva ni vklopljeno.");
const QString kLogOn = QStringLiteral("Šifriranje arhiva vklopljeno");
const QString kLogOff = QStringLiteral("Šifriranje arhiva izklopljeno");
const QString kCannotSwitchOn = QStringLiteral(" Šifriranja ni mogoče vklopiti.");

// A setting just written, read back: a store that took the write but keeps something else fails the setup.
void readBack(const Settings& settings, const QString& key, const QString& written) {
    // The comparison is exact, and a mismatch is raised as FsError code 5, so the callers'
    // existing FsError handlers report it like a failed write.
    if (settings.get(kArhiv, key) != written) {
        throw FsError{5, QStringLiteral("Nastavitve se ne ujemajo z zapisanimi.")};
    }
}

// The windows of the setup: the key dialog and the sheet's preview with the system's print dialog.
class DialogKeyEntry : public KeyEntry {
  public:
    // Holds references only; in runEncryptionSetup the services and globals outlive this object
    // because all of them are locals of that one call.
    DialogKeyEntry(Services& services, const Globals& globals) : services_(services), globals_(globals) {}
    std::optional<QString> ask(const QString& title, const QString& prompt, const QString& previous,
                               int cursor) override {
        return askKeyText(nullptr, services_, globals_, title, prompt, previous, cursor);
    }

  private:
    Services& services_;
    const Globals& globals_;
};

class WindowSetupScreens : public SetupScreens {
  public:
    bool introduce() override { return showEncryptionIntroduction(); }
    // Maps the dialog's KeySource onto KeyChoice; any value not matched by a case falls through to
    // Cancel.
    KeyChoice chooseKey() override {
        switch (askKeySource()) {
            case KeySource::New:
                return KeyChoice::New;
            case KeySource::FromSheet:
                return KeyChoice::FromSheet;
            case KeySource::Cancel:
                break;
        }
        return KeyChoice::Cancel;
    }
};

class PreviewSheetPrinter : public SheetPrinter {
  public:
    explicit PreviewSheetPrinter(Prompts& prompts) : prompts_(prompts) {}
    bool print(const RecoverySheet& sheet) override { return previewAndPrintRecoverySheet(sheet, prompts_); }

  private:
    Prompts& prompts_;
};

}  // namespace

EncryptionSetup::EncryptionSetup(Services& services, const Globals& globals, SetupScreens& screens,
                                 KeyEntry& keys, SheetPrinter& printer, std::function<QString()> makeKey)
    : services_(services),
      globals_(globals),
      screens_(screens),
      keys_(keys),
      printer_(printer),
      makeKey_(std::move(makeKey)) {}

// Called only after the settings are stored and read back, so a log failure is swallowed rather
// than turning a done switch into Failed.
void EncryptionSetup::log(const QString& text) {
    try {
        writeLog(services_.fs, globals_, text);
    } catch (const FsError&) {
        // The setting is what counts; a log that cannot be written does not undo it.
    }
}

// The key typed from an existing sheet, asked again (with what was typed, the cursor at its first wrong
// group) until it reads as a key.
std::optional<QString> EncryptionSetup::typedKey() {
    // Starts empty so the first ask shows no text with cursor -1 (at the end); after a bad entry
    // it holds that entry and the cursor comes from keyCorrectionCursor.
    QString typed;
    for (;;) {
        const std::optional<QString> entry =
            keys_.ask(kSetupKeyTitle, kKljucPrompt, typed, typed.isEmpty() ? -1 : keyCorrectionCursor(typed));
        if (!entry) {
            return std::nullopt;
        }
        // The normalised key is returned, not the raw text; an entry that does not normalise shows
        // kMistyped and loops.
        if (const std::optional<QString> key = normaliseArchiveKey(*entry)) {
            return key;
        }
        typed = *entry;
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, kMistyped);
    }
}

// The key kept on this computer, the key of an existing sheet or a new one; nothing when cancelled.
std::optional<QString> EncryptionSetup::keyToUse() {
    // A setting that does not normalise to a key skips the keep question and goes straight to the
    // choice.
    const std::optional<QString> stored =
        normaliseArchiveKey(services_.settings.get(kArhiv, kArchiveKeySetting));
    // Answering No does not cancel: control falls through to chooseKey, and the new or typed key
    // replaces the stored one once written.
    if (stored &&
        services_.prompts.show(BoxKind::Question, kEncryptionTitle, kKeepStoredKey) == Answer::Yes) {
        return stored;
    }
    switch (screens_.chooseKey()) {
        case KeyChoice::New:
            // Any FsError thrown while getting the key reaches switchOn, which shows it after
            // kNoKey as Failed.
            return makeKey_();
        case KeyChoice::FromSheet:
            return typedKey();
        case KeyChoice::Cancel:
            break;
    }
    return std::nullopt;
}

// The check group read back from the printed sheet, asked again until it fits; false when cancelled.
bool EncryptionSetup::checkGroupTypedBack(const QString& key) {
    QString typed;
    for (;;) {
        // The check group is always asked with cursor -1; a wrong group puts the text back and
        // shows kCheckWrong.
        const std::optional<QString> entry = keys_.ask(kSetupCheckTitle, kSetupCheckPrompt, typed, -1);
        if (!entry) {
            return false;
        }
        if (checkGroupMatches(key, *entry)) {
            return true;
        }
        typed = *entry;
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, kCheckWrong);
    }
}

SetupOutcome EncryptionSetup::switchOn() {
    // Only the utility's own archiver encrypts: with another one, or one that cannot be run at all (missing,
    // damaged, not a program), no key is made, shown or stored.
    const ArchiverKind archiver = archiverKind(services_.processes, globals_);
    // Both rejecting branches return before any screen, so no key is made, shown or written.
    if (archiver == ArchiverKind::Foreign) {
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, foreignArchiverText() + kCannotSwitchOn);
        return SetupOutcome::Failed;
    }
    if (archiver == ArchiverKind::Unknown) {
        services_.prompts.show(BoxKind::Error, kEncryptionTitle,
                               QStringLiteral("Programa ") + archiverName() +
                                   QStringLiteral(" v mapi programa ni mogoče zagnati!") + kCannotSwitchOn);
        return SetupOutcome::Failed;
    }
    if (!screens_.introduce()) {
        return SetupOutcome::Cancelled;
    }
    std::optional<QString> key;
    try {
        key = keyToUse();
    } catch (const FsError& e) {
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, kNoKey + e.text());
        return SetupOutcome::Failed;
    }
    if (!key) {
        return SetupOutcome::Cancelled;
    }
    // The sheet carries the database folder, today's date in the locale's short form, and the key.
    const RecoverySheet sheet{globals_.databaseFolder,
                              services_.locale.shortDate(services_.clock.now().date()), *key};
    // Short-circuit: the check group is asked only after print returns true, and cancelling either
    // step returns before any write.
    if (!printer_.print(sheet) || !checkGroupTypedBack(*key)) {
        return SetupOutcome::Cancelled;
    }

    Settings& settings = services_.settings;
    // Remembered so that a failed write of the switch can put the previous key back.
    const QString oldKey = settings.get(kArhiv, kArchiveKeySetting);
    try {
        // Key before switch: if the key write throws, the switch is never written, so the switch
        // is set to "1" only after the new key was accepted.
        settings.set(kArhiv, kArchiveKeySetting, *key);
        try {
            settings.set(kArhiv, kEncryptionSetting, kOn);
        } catch (const FsError&) {
            // The restore is skipped when the key did not change (for example, the stored key was
            // kept). A failing restore is ignored, and the original error is rethrown to the outer
            // handler.
            if (oldKey != *key) {
                try {
                    settings.set(kArhiv, kArchiveKeySetting, oldKey);
                } catch (const FsError&) {
                }
            }
            throw;
        }
        // Both read-backs run after both writes; a mismatch raises FsError and ends in kOnFailed
        // with the text of readBack.
        readBack(settings, kArchiveKeySetting, *key);
        readBack(settings, kEncryptionSetting, kOn);
    } catch (const FsError& e) {
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, kOnFailed + e.text());
        return SetupOutcome::Failed;
    }
    // The log entry and the confirmation box come only after both settings were confirmed.
    log(kLogOn);
    services_.prompts.show(BoxKind::Information, kEncryptionTitle, kSwitchedOn);
    return SetupOutcome::SwitchedOn;
}

SetupOutcome EncryptionSetup::switchOff() {
    // Any value other than "1" counts as off: WasOff is returned without a question or a write.
    if (services_.settings.get(kArhiv, kEncryptionSetting) != kOn) {
        services_.prompts.show(BoxKind::Information, kEncryptionTitle, kWasOff);
        return SetupOutcome::WasOff;
    }
    if (services_.prompts.show(BoxKind::Question, kEncryptionTitle, kAskOff) != Answer::Yes) {
        return SetupOutcome::Cancelled;
    }
    try {
        // Only the switch is written; the key stays stored so that archives already encrypted can
        // still be restored.
        services_.settings.set(kArhiv, kEncryptionSetting, kOff);
        readBack(services_.settings, kEncryptionSetting, kOff);
    } catch (const FsError& e) {
        services_.prompts.show(BoxKind::Error, kEncryptionTitle, kOffFailed + e.text());
        return SetupOutcome::Failed;
    }
    log(kLogOff);
    services_.prompts.show(BoxKind::Information, kEncryptionTitle, kSwitchedOff);
    return SetupOutcome::SwitchedOff;
}

// SwitchedOn, SwitchedOff and WasOff give 0, Cancelled gives 1 and Failed gives 7; the return
// after the switch covers values outside the enum.
int exitFor(SetupOutcome outcome) {
    switch (outcome) {
        case SetupOutcome::SwitchedOn:
        case SetupOutcome::SwitchedOff:
        case SetupOutcome::WasOff:
            return kSetupDone;
        case SetupOutcome::Cancelled:
            return kSetupCancelled;
        case SetupOutcome::Failed:
            return kSetupFailed;
    }
    return kSetupFailed;
}

int runEncryptionSetup(Services& services, bool switchOff) {
    // Globals come from the settings, and the scale factors are derived from the screen's twips
    // before any window opens.
    Globals globals = startupGlobals(services.settings, services.programFolder);
    const Screen& screen = services.screen;
    const ScaleFactors factors = computeScaleFactors(screen.twipsPerPixelX(), screen.twipsPerPixelY(),
                                                     screen.widthTwips(), screen.heightTwips());
    globals.scaleX = factors.x;
    globals.scaleY = factors.y;

    // The lock lives until this function returns; a second instance for the same program folder
    // gets a refusal box and status 8 without touching the settings.
    InstanceLock lock;
    if (!claimInstance(lock, services.fs, globals.programFolder)) {
        refuseSecondInstance(services.prompts);
        return kSetupAnotherInstance;
    }
    WindowSetupScreens screens;
    DialogKeyEntry keys(services, globals);
    PreviewSheetPrinter printer(services.prompts);
    // No makeKey is passed, so new keys come from the default newArchiveKey.
    EncryptionSetup setup(services, globals, screens, keys, printer);
    return exitFor(switchOff ? setup.switchOff() : setup.switchOn());
}

}  // namespace ma
