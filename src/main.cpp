#include <QApplication>
#include <QDateTime>
#include <cstdio>
#include <cstring>

#include "app/EncryptionSetup.h"
#include "app/FrmArhiv.h"
#include "app/SingleInstance.h"
#include "app/StatusMonitor.h"
#include "app/StopWatcher.h"
#include "app/Unattended.h"
#include "notices/LastRun.h"
#include "notices/Mail.h"
#include "notices/NoticeWindow.h"
#include "offsite/IzOblaka.h"
#include "platform/Real.h"
#include "platform/Services.h"
#include "shared/FormFont.h"

namespace {

// What every window of the utility needs once the application is there: its name, Qt's Slovene texts, the
// bundled faces, and the boxes in the windows' face. (The font engine is chosen before the application.)
void prepareWindows() {
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    ma::loadSloveneTranslation();
    ma::loadBundledFonts();
    ma::useFormFontInBoxes();
}

// The window, as the shortcut starts it.
int runWindow(int argc, char** argv) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    prepareWindows();

    ma::RealServices real;
    ma::Services services = real.services(QCoreApplication::applicationDirPath());
    ma::InstanceLock lock;
    if (!ma::claimInstance(lock, services.fs, services.programFolder)) {
        ma::refuseSecondInstance(services.prompts);
        return 1;
    }
    ma::FrmArhiv window(services);
    if (!window.Form_Load()) {
        return 0;
    }
    // A stop from outside ends a run through its error path; the window closes once nothing runs.
    ma::installStopHandlers();
    ma::StopWatcher stopWatcher(window, [&window] { return window.uraEnabled(); });
    window.show();
    return QApplication::exec();
}

// The archive run of a timer: no display is needed, nothing is shown.
int runArchive(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    // A stop from outside (a shutdown, a logout, systemctl stop) ends the run through its error path.
    ma::installStopHandlers();
    ma::RealServices real;
    ma::Services services = real.services(QCoreApplication::applicationDirPath());
    return ma::runUnattended(services, stderr, ma::NoticeHooks{&real.eventLog, {}});
}

// At logon: a window only when the last run failed or the archive is stale; its button opens the utility.
int runLogonNotice(int argc, char** argv) {
    ma::RealServices real;
    const QString text =
        ma::logonNoticeText(real.settings, real.clock.now(), ma::staleAfterDays(real.settings));
    if (text.isEmpty()) {
        return 0;  // nothing to tell: no window at all
    }
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    prepareWindows();
    const QString programFolder = QCoreApplication::applicationDirPath();
    std::unique_ptr<ma::NoticeWindow> window = ma::logonNotice(text, [&real, programFolder] {
        // The utility starts in its program folder, as its shortcut starts it.
        try {
            real.fs.setCurrentDirectory(programFolder);
        } catch (const ma::FsError&) {
        }
        real.desktop.startProgram(QCoreApplication::applicationFilePath());
    });
    QObject::connect(window.get(), &ma::NoticeWindow::closed, &app, &QCoreApplication::quit);
    window->placeInCorner();
    window->show();
    return QApplication::exec();
}

// A test message by the settings of [Obvestila], or plainly what went wrong.
int runMailTest(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ma::RealServices real;
    const ma::Delivery sent = ma::sendTestMail(real.settings);
    if (!sent.sent) {
        std::fprintf(stderr, "%s\n", sent.problem.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stdout, "%s\n",
                 (QStringLiteral("Preizkusno sporočilo je poslano: ") +
                  ma::mailSettings(real.settings).recipients.join(QStringLiteral(", ")))
                     .toLocal8Bit()
                     .constData());
    return 0;
}

// A practice that lost its computer: the newest archive of the off-site store into a folder, tested with the
// recovery sheet's key (stored, or typed on standard input).
int runFromCloud(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    ma::installStopHandlers();
    ma::RealServices real;
    ma::Services services = real.services(QCoreApplication::applicationDirPath());
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString name = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    return ma::restoreFromCloud(services, folder, name, stdout, stderr, []() -> std::optional<QString> {
        char line[256];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            return std::nullopt;
        }
        QString key = QString::fromLocal8Bit(line).trimmed();
        std::memset(line, 0, sizeof line);
        return key;
    });
}

// Switching the encryption of the archives on or off: its questions, the key dialog and the recovery sheet.
int runEncryptionSetup(int argc, char** argv, bool switchOff) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    prepareWindows();
    ma::RealServices real;
    ma::Services services = real.services(QCoreApplication::applicationDirPath());
    return ma::runEncryptionSetup(services, switchOff);
}

}  // namespace

int main(int argc, char** argv) {
    // The process holds the archive key and the SQL password: out of core dumps and other processes' reach.
    ma::protectProcessMemory();
    const char* mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && std::strcmp(mode, "--arhiviraj") == 0) {
        return runArchive(argc, argv);
    }
    if (argc == 2 && std::strcmp(mode, "--opozorilo") == 0) {
        return runLogonNotice(argc, argv);
    }
    if (argc == 2 && std::strcmp(mode, "--preizkusi-posto") == 0) {
        return runMailTest(argc, argv);
    }
    if ((argc == 3 || argc == 4) && std::strcmp(mode, "--iz-oblaka") == 0) {
        return runFromCloud(argc, argv);
    }
    if (argc == 2 && std::strcmp(mode, "--sifriranje") == 0) {
        return runEncryptionSetup(argc, argv, false);
    }
    if (argc == 3 && std::strcmp(mode, "--sifriranje") == 0 && std::strcmp(argv[2], "izklop") == 0) {
        return runEncryptionSetup(argc, argv, true);
    }
    const QByteArray help = ma::commandLineHelp().toLocal8Bit();
    if (argc == 2 && (std::strcmp(mode, "--help") == 0 || std::strcmp(mode, "-h") == 0)) {
        std::fputs(help.constData(), stdout);
        return 0;
    }
    if (std::strncmp(mode, "--", 2) == 0) {
        std::fputs(help.constData(), stderr);
        return ma::kExitUsage;
    }
    // No argument of ours: the window (Qt takes its own options, such as -platform).
    return runWindow(argc, argv);
}
