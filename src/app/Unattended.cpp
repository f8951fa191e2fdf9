#include "app/Unattended.h"

#include "app/HeadlessPort.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "archive/Arhiviraj.h"
#include "archive/Commands.h"
#include "shared/Log.h"

namespace ma {

namespace {

const QString kArhiv = QStringLiteral("Arhiv");

// The boxes of a run nobody watches: the two questions of "Arhiviraj" are answered Yes; any other question
// needs a person and is answered No, which ends the run. Every other box goes to the error output unless
// the log already said the same.
class UnattendedPrompts : public Prompts {
  public:
    UnattendedPrompts(std::FILE* errors, const QString& lastLogLine)
        : errors_(errors), lastLog_(lastLogLine) {}

    Answer show(BoxKind kind, const QString& title, const QString& text) override {
        if (kind == BoxKind::Question) {
            if (title == QStringLiteral("Arhiviranje") &&
                (text == QStringLiteral("Ali želite arhivirati podatke?") ||
                 text.startsWith(QStringLiteral("Ali želite prepisati arhiv z dne ")))) {
                return Answer::Yes;
            }
            neededAPerson = true;
            printLine(errors_, text);
            return Answer::No;
        }
        if (text != lastLog_) {
            printLine(errors_, text);
        }
        return Answer::Ok;
    }
    bool neededAPerson = false;

  private:
    std::FILE* errors_;
    const QString& lastLog_;
};

// A start-up check that ends the run before it begins: its box text and, where the window logs one, its
// log line.
int refuse(HeadlessPort& port, UnattendedPrompts& prompts, const QString& text, const QString& logLine = {}) {
    prompts.show(BoxKind::Error, QStringLiteral("Medikant - Arhiv"), text);
    if (!logLine.isEmpty()) {
        try {
            port.writeLog(logLine);
        } catch (const FsError&) {
        }
    }
    return kExitRefused;
}

}  // namespace

QString commandLineHelp() {
    return QStringLiteral("Uporaba: ") + utilityCommand() +
           QStringLiteral(
               " [--arhiviraj | --sifriranje [izklop] | --help]\n"
               "\n"
               "Brez argumentov se odpre okno programa.\n"
               "  --arhiviraj  arhivira bazo (in arhivRIP) na lokacijo zadnjega uspešnega arhiva, brez okna "
               "in\n"
               "               brez vprašanj; vsako vrstico dnevnika izpiše tudi na standardni izhod za "
               "napake.\n"
               "  --sifriranje         vklopi šifriranje arhiva: nov ključ ali ključ z obnovitvenega lista.\n"
               "  --sifriranje izklop  izklopi šifriranje arhiva; ključ ostane shranjen za obnavljanje.\n"
               "  --help       izpiše to pomoč.\n"
               "\n"
               "Izhodni status ukaza --arhiviraj:\n"
               "   0  vsi arhivi so na mediju in preverjeni\n"
               "   2  pogon ni pripravljen (medij ni vstavljen)\n"
               "   3  arhiviranje zavrnjeno (ni baze, nedovoljena mapa, ni programa rar)\n"
               "   4  napaka pri kompresiranju arhiva (tudi neuspešen backup SQL baze)\n"
               "   5  na mediju ni dovolj prostora\n"
               "   6  napaka pri varnostni kopiji, brisanju starega arhiva, kopiranju ali preverjanju "
               "arhiva\n"
               "   7  napaka pri delu z datotekami\n"
               "   8  program Medikant Arhiv je že zagnan\n"
               "   9  lokacija arhiva ni shranjena (arhiv še ni bil izdelan)\n"
               "  10  vprašanje, na katero lahko odgovori le uporabnik\n"
               "  11  arhiviranje prekinjeno od zunaj (zaustavitev sistema, odjava); prejšnji arhiv je "
               "vrnjen\n"
               "  64  napačna uporaba\n");
}

int exitFor(RunResult result) {
    switch (result) {
        case RunResult::Succeeded:
            return kExitArchived;
        case RunResult::DriveNotReady:
            return kExitDriveNotReady;
        case RunResult::Refused:
            return kExitRefused;
        case RunResult::PackingFailed:
            return kExitPacking;
        case RunResult::NoSpace:
            return kExitSpace;
        case RunResult::CopyFailed:
            return kExitCopyOrTest;
        case RunResult::ErrorTrap:
            return kExitErrorTrap;
        case RunResult::Stopped:
            return kExitStopped;
        case RunResult::NotStarted:
        case RunResult::Declined:
            return kExitNeedsAPerson;
    }
    return kExitErrorTrap;
}

int runUnattended(Services& real, std::FILE* errors) {
    Globals g = startupGlobals(real.settings, real.programFolder);

    HeadlessPort port(real.fs, g, errors);
    UnattendedPrompts prompts(errors, port.lastLine);
    Services s{real.settings, real.drives, real.fs,       real.processes, prompts,           real.clock,
               real.locale,   real.screen, real.registry, real.desktop,   real.programFolder};

    InstanceLock lock;
    if (!claimInstance(lock, s.fs, g.programFolder)) {
        printLine(errors, QStringLiteral("Program Medikant Arhiv je že zagnan!"));
        return kExitAnotherInstance;
    }

    // The start-up checks of the window, in its order.
    if (const std::optional<StartRefusal> refusal = placeRefusal(g, s.fs)) {
        return refuse(port, prompts, refusal->text);
    }
    if (g.baza == kBazaSql) {
        try {
            readSqlGlobals(g, s.fs, s.settings, s.prompts);
        } catch (const FsError& e) {
            printLine(errors, startupErrorText(e));
        }
    }
    try {
        port.writeLog(QStringLiteral("Vklop Baza=") + g.databaseFolder);
    } catch (const FsError& e) {
        printLine(errors, startupErrorText(e));
    }
    if (const std::optional<StartRefusal> refusal = toolRefusal(g, s.fs)) {
        return refuse(port, prompts, refusal->text, refusal->logLine);
    }
    try {
        trimLog(s.fs, g, s.locale.shortDate(s.clock.now().date()));
    } catch (const FsError&) {
    }

    // The target of the last successful archive, as the window puts it in order at its first activation.
    port.kind = s.settings.get(kArhiv, QStringLiteral("LOKACIJA"));
    port.location = s.settings.get(kArhiv, port.kind == kTargetZip ? kTargetZip : kTargetDisk);
    if ((port.kind != kTargetZip && port.kind != kTargetDisk) || port.location.isEmpty()) {
        printLine(errors, QStringLiteral("Lokacija arhiva ni shranjena: arhiv še ni bil izdelan."));
        return kExitNoTarget;
    }
    if (port.kind == kTargetZip) {
        // A stick that is not plugged in is not in the drive list at all.
        if (s.drives.typeOf(port.location) != DriveType::Removable) {
            try {
                port.writeLog(QStringLiteral("Pogon ") + port.location + QStringLiteral(" ni pripravljen!"));
            } catch (const FsError&) {
            }
            return kExitDriveNotReady;
        }
        port.drive = port.location;
    } else {
        port.drive = s.drives.driveOf(port.location);
    }

    if (stopRequested()) {
        return kExitStopped;
    }
    const RunResult result = Command1_Click(s, g, port);
    if (prompts.neededAPerson) {
        return kExitNeedsAPerson;
    }
    return exitFor(result);
}

}  // namespace ma
