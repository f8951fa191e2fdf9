// Switching the encryption of the archives on and off: "medikant-arhiv --sifriranje" and
// "medikant-arhiv --sifriranje izklop", for whoever installs the utility at a practice.
//
// Switching on first says what the encryption does, then takes a new key, or the key of an existing recovery
// sheet (every workstation of a practice shares one key), shows the sheet and prints it, and asks for the
// sheet's check group before it stores the key ("Arhiv"/"Kljuc") and switches the encryption on
// ("Arhiv"/"Sifriranje" = "1"). A cancel anywhere changes nothing. Switching off keeps the key, so that the
// encrypted archives can still be restored.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "archive/Commands.h"
#include "dialogs/RecoverySheet.h"
#include "platform/Platform.h"
#include "shared/ArchiveKey.h"
#include "shared/MdlSkupni.h"

namespace ma {

// The key dialog's texts in the setup: the key from a sheet (with the restore's prompt), the check group.
inline const QString kSetupKeyTitle = QStringLiteral("Šifriranje arhiva - šifrirni ključ");
inline const QString kSetupCheckTitle = QStringLiteral("Šifriranje arhiva - kontrolna skupina");
inline const QString kSetupCheckPrompt =
    QStringLiteral("Vpišite zadnjo skupino ključa z natisnjenega lista:");

// The key dialog as the setup uses it: the typed text, or nothing when the user cancels. What was typed
// before is put back with the cursor where the correcting begins (at its end when negative).
class KeyEntry {
  public:
    virtual ~KeyEntry() = default;
    virtual std::optional<QString> ask(const QString& title, const QString& prompt, const QString& previous,
                                       int cursor) = 0;
};

// Where the key of this computer comes from: a new one (the first computer of a practice) or the sheet of
// the first computer (every other one).
enum class KeyChoice { New, FromSheet, Cancel };

// The setup's own screens, before any question.
class SetupScreens {
  public:
    virtual ~SetupScreens() = default;
    // What the encryption does, the sheet kept apart from the sticks, one key for every computer of the
    // practice. False when the user cancels.
    virtual bool introduce() = 0;
    // The choice between a new key and the key of a sheet; never made by Enter alone.
    virtual KeyChoice chooseKey() = 0;
};

// The print step: shows the sheet and prints it; false when the user cancels.
class SheetPrinter {
  public:
    virtual ~SheetPrinter() = default;
    virtual bool print(const RecoverySheet& sheet) = 0;
};

enum class SetupOutcome {
    SwitchedOn,
    SwitchedOff,
    WasOff,     // "izklop" with the encryption not on: nothing to do
    Cancelled,  // nothing changed
    Failed,     // said in a box; nothing changed
};

class EncryptionSetup {
  public:
    // makeKey: where new keys come from (the system's randomness).
    EncryptionSetup(Services& services, const Globals& globals, SetupScreens& screens, KeyEntry& keys,
                    SheetPrinter& printer, std::function<QString()> makeKey = newArchiveKey);
    SetupOutcome switchOn();
    SetupOutcome switchOff();

  private:
    std::optional<QString> keyToUse();
    std::optional<QString> typedKey();
    bool checkGroupTypedBack(const QString& key);
    void log(const QString& text);

    Services& services_;
    const Globals& globals_;
    SetupScreens& screens_;
    KeyEntry& keys_;
    SheetPrinter& printer_;
    std::function<QString()> makeKey_;
};

// Exit statuses of the setup.
enum SetupExit : int {
    kSetupDone = 0,
    kSetupCancelled = 1,
    kSetupFailed = 7,
    kSetupAnotherInstance = 8,
};
int exitFor(SetupOutcome outcome);

// The whole setup with the real windows: one instance per program folder, then switching on or off.
// Returns the exit status.
int runEncryptionSetup(Services& services, bool switchOff);

}  // namespace ma
