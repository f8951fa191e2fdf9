/*
 * Runs the archiving without a window. runUnattended builds the Globals and a HeadlessPort, wraps
 * the port and the UnattendedPrompts in a RunWatch, and passes the wrapped services to archive.
 * archive repeats the window's start-up checks, takes the target of the last successful archive
 * from the settings, calls Command1_Click, and turns the result into an exit status. A Notifier is
 * told before the run and gets the run's report afterwards; it does not change the status that is
 * returned.
 */
#include "app/Unattended.h"

#include "app/HeadlessPort.h"
#include "app/RunNotices.h"
#include "app/RunWatch.h"
#include "app/SingleInstance.h"
#include "app/Startup.h"
#include "archive/Arhiviraj.h"
#include "archive/Commands.h"
#include "shared/Log.h"

namespace ma {

namespace {

// The settings section that holds the target kind and location.
const QString kArhiv = QStringLiteral("Arhiv");

// The boxes of a run nobody watches: the two questions of "Arhiviraj" are answered Yes; any other question
// needs a person and is answered No, which ends the run. Every other box goes to the error output unless
// the log already said the same.
class UnattendedPrompts : public Prompts {
  public:
    // lastLogLine is held by reference, so each box is compared with the port's last log line at
    // the moment it is shown.
    UnattendedPrompts(std::FILE* errors, const QString& lastLogLine)
        : errors_(errors), lastLog_(lastLogLine) {}

    Answer show(BoxKind kind, const QString& title, const QString& text) override {
        if (kind == BoxKind::Question) {
            // The title and the first question must match exactly; the overwrite question is
            // matched by its prefix, since its text goes on with the archive's date.
            if (title == QStringLiteral("Arhiviranje") &&
                (text == QStringLiteral("Ali želite arhivirati podatke?") ||
                 text.startsWith(QStringLiteral("Ali želite prepisati arhiv z dne ")))) {
                return Answer::Yes;
            }
            // Only recorded here. archive reads the flag after Command1_Click returns. Each such
            // question replaces the stored text, so the last one is kept.
            neededAPerson = true;
            question = text;
            printLine(errors_, text, Priority::Error);
            return Answer::No;
        }
        // A box whose text equals the port's last log line is not printed, so the same text is not
        // printed twice.
        if (text != lastLog_) {
            printLine(errors_, text, kind == BoxKind::Error ? Priority::Error : Priority::Info);
        }
        return Answer::Ok;
    }
    bool neededAPerson = false;
    QString question;  // the one that needed a person

  private:
    std::FILE* errors_;
    const QString& lastLog_;
};

// A start-up check that ends the run before it begins: its box text and, where the window logs one, its
// log line.
int refuse(RunWatch& watch, const QString& text, const QString& logLine = {}) {
    // The box goes through the watch, so its text is what happened when no failure line is noted.
    // It is shown before the log line is written, so it is compared with the previous log line.
    // When a failure line follows, whatHappened prefers it.
    watch.show(BoxKind::Error, QStringLiteral("Medikant - Arhiv"), text);
    if (!logLine.isEmpty()) {
        try {
            watch.writeFailureLog(logLine);
        } catch (const FsError&) {
        }
    }
    // Every refusal, whether of place or of tools, returns the same status.
    return kExitRefused;
}

}  // namespace

QString commandLineHelp() {
    const QString command = utilityCommand();
    return QStringLiteral("Uporaba: ") + command +
           QStringLiteral(" [--arhiviraj | --opozorilo | --preizkusi-posto | --sifriranje [izklop] |\n") +
           QString(10 + command.size(), QLatin1Char(' ')) +
           QStringLiteral("--iz-oblaka MAPA [IME] | --help]\n") +
           QStringLiteral(
               "\n"
               "Brez argumentov se odpre okno programa.\n"
               "  --arhiviraj  arhivira bazo (in arhivRIP) na lokacijo zadnjega uspešnega arhiva, brez okna "
               "in\n"
               "               brez vprašanj; vsako vrstico dnevnika izpiše tudi na standardni izhod za "
               "napake.\n"
               "  --opozorilo  ob prijavi: okno z opozorilom, če zadnje arhiviranje ni uspelo ali je arhiv "
               "star.\n"
               "  --preizkusi-posto    pošlje preizkusno sporočilo po nastavitvah [Obvestila] in pove, kaj "
               "ni\n"
               "                       uspelo.\n"
               "  --sifriranje         vklopi šifriranje arhiva: nov ključ ali ključ z obnovitvenega lista.\n"
               "  --sifriranje izklop  izklopi šifriranje arhiva; ključ ostane shranjen za obnavljanje.\n"
               "  --iz-oblaka MAPA [IME]  izpiše arhive v oblaku ([Oblak]), prenese najnovejši arhiv baze "
               "(ali\n"
               "               arhiv IME) v mapo MAPA kot arhiv.rar in ga preveri s ključem z obnovitvenega "
               "lista.\n"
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
               "  12  baza podatkov ni videti kot zbirka podatkov (poškodovana ali zašifrirana); prejšnji "
               "arhivi\n"
               "      so ostali nespremenjeni\n"
               "  13  arhiv je izdelan, baza pa ni videti kot običajno; noben starejši arhiv ni bil "
               "odstranjen\n"
               "  14  arhivi so na mediju, kopiranje v oblak pa ni uspelo ali je bilo zavrnjeno\n"
               "  64  napačna uporaba\n"
               "\n"
               "Izhodni status ukaza --iz-oblaka:\n"
               "   0  arhiv je prenesen, preverjen in se odpre s ključem\n"
               "   3  zavrnjeno (ni nastavitev [Oblak], ni veljavnega ključa, mape ni ali že vsebuje arhiv)\n"
               "   4  v oblaku ni takega arhiva\n"
               "   5  v mapi ni dovolj prostora\n"
               "   6  preneseni arhiv se ne ujema ali ga ni mogoče preveriti s ključem\n"
               "  11  prekinjeno od zunaj\n"
               "  14  shramba v oblaku ni dosegljiva ali je zavrnila zahtevo\n");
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
        case RunResult::DatabaseRefused:
            return kExitDatabaseRefused;
        case RunResult::Doubtful:
            return kExitDoubtful;
        case RunResult::OffsiteFailed:
            return kExitOffsite;
        case RunResult::NotStarted:
        case RunResult::Declined:
            // NotStarted and Declined share one status.
            return kExitNeedsAPerson;
    }
    // Reached only for a value outside the enumeration; it is then treated as an error-trap exit.
    return kExitErrorTrap;
}

namespace {

// The run itself, from the instance lock to the end of "Arhiviraj": its exit status.
int archive(Services& s, Globals& g, HeadlessPort& port, RunWatch& watch, UnattendedPrompts& prompts,
            std::FILE* errors) {
    // Declared in this scope, so it lasts until archive returns.
    InstanceLock lock;
    if (!claimInstance(lock, s.fs, g.programFolder)) {
        // A second instance is printed and noted only: it shows no box and writes no log line.
        const QString text = QStringLiteral("Program Medikant Arhiv je že zagnan!");
        printLine(errors, text, Priority::Error);
        watch.noteFailure(text);
        return kExitAnotherInstance;
    }

    // The start-up checks of the window, in its order.
    if (const std::optional<StartRefusal> refusal = placeRefusal(g, s.fs)) {
        return refuse(watch, refusal->text);
    }
    // Only the SQL kind needs the Medikant.ini values. A failure to read them is printed as a
    // warning, and the run goes on with the globals as they were.
    if (g.baza == kBazaSql) {
        try {
            readSqlGlobals(g, s.fs, s.settings, s.prompts);
        } catch (const FsError& e) {
            printLine(errors, startupErrorText(e), Priority::Warning);
        }
    }
    try {
        // Written before the tool checks, so a refused run still logs the database folder it saw.
        watch.writeLog(QStringLiteral("Vklop Baza=") + g.databaseFolder);
    } catch (const FsError& e) {
        printLine(errors, startupErrorText(e), Priority::Warning);
    }
    if (const std::optional<StartRefusal> refusal = toolRefusal(g, s.fs)) {
        return refuse(watch, refusal->text, refusal->logLine);
    }
    try {
        // Trimming the log may fail without effect: any file error is ignored.
        trimLog(s.fs, g, s.locale.shortDate(s.clock.now().date()));
    } catch (const FsError&) {
    }

    // The target of the last successful archive, as the window puts it in order at its first activation.
    port.kind = s.settings.get(kArhiv, QStringLiteral("LOKACIJA"));
    // The location is read under the key named by the kind. Any kind other than kTargetZip reads
    // the disk key, and an unknown kind is rejected just below.
    port.location = s.settings.get(kArhiv, port.kind == kTargetZip ? kTargetZip : kTargetDisk);
    if ((port.kind != kTargetZip && port.kind != kTargetDisk) || port.location.isEmpty()) {
        const QString text = QStringLiteral("Lokacija arhiva ni shranjena: arhiv še ni bil izdelan.");
        printLine(errors, text, Priority::Error);
        watch.noteFailure(text);
        return kExitNoTarget;
    }
    // For a removable target the location is the drive itself; a disk target's drive is derived
    // from its folder.
    if (port.kind == kTargetZip) {
        // A stick that is not plugged in is not in the drive list at all.
        if (s.drives.typeOf(port.location) != DriveType::Removable) {
            try {
                watch.writeFailureLog(QStringLiteral("Pogon ") + port.location +
                                      QStringLiteral(" ni pripravljen!"));
            } catch (const FsError&) {
            }
            return kExitDriveNotReady;
        }
        port.drive = port.location;
    } else {
        port.drive = s.drives.driveOf(port.location);
    }

    // A stop requested during the checks ends the run before Command1_Click starts anything.
    if (stopRequested()) {
        return kExitStopped;
    }
    const RunResult result = Command1_Click(s, g, watch);
    // Checked before the result: a No to a question the prompts could not answer makes the exit
    // kExitNeedsAPerson, whatever Command1_Click returned.
    if (prompts.neededAPerson) {
        watch.noteFailure(prompts.question);
        return kExitNeedsAPerson;
    }
    return exitFor(result);
}

}  // namespace

int runUnattended(Services& real, std::FILE* errors, const NoticeHooks& hooks) {
    // Taken first, so the report's start time covers the checks too.
    const QDateTime started = real.clock.now();
    Globals g = startupGlobals(real.settings, real.programFolder);
    HeadlessPort port(real.fs, g, errors);
    UnattendedPrompts prompts(errors, port.lastLine);
    RunWatch watch(port, prompts);
    // Every service is the real one except the prompts, which become the watch. The watch records
    // the first error box and passes each box on to UnattendedPrompts.
    Services s = watch.around(real);

    // The notices come after the run's own outcome is settled and never change it.
    Notifier notices(
        real.settings, real.locale, real.clock,
        [&port](const QString& line, bool problem) {
            // A notice line that cannot be written is dropped; problem lines are logged as
            // warnings.
            try {
                port.writeLog(line, problem ? Priority::Warning : Priority::Info);
            } catch (const FsError&) {
            }
        },
        hooks);
    notices.runStarting();
    // The status is settled before runEnded is called, and this same value is returned whatever
    // the notices do.
    const int status = archive(s, g, port, watch, prompts, errors);
    // nightly is true, which marks this report as coming from an unattended run and not from the
    // window.
    notices.runEnded(reportOf(true, started, status, watch, port.kind, port.location));
    return status;
}

}  // namespace ma
