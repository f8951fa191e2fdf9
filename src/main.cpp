#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/EncryptionSetup.h"
#include "app/FrmArhiv.h"
#include "app/SingleInstance.h"
#include "app/StopWatcher.h"
#include "app/Unattended.h"
#include "platform/Real.h"
#include "platform/Services.h"
#include "shared/FormFont.h"

namespace {

// The window, as the shortcut starts it.
int runWindow(int argc, char** argv) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    ma::loadSloveneTranslation();
    ma::loadBundledFonts();
    ma::useFormFontInBoxes();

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
    return ma::runUnattended(services, stderr);
}

// Switching the encryption of the archives on or off: its questions, the key dialog and the recovery sheet.
int runEncryptionSetup(int argc, char** argv, bool switchOff) {
    ma::chooseFontEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    ma::loadSloveneTranslation();
    ma::loadBundledFonts();
    ma::useFormFontInBoxes();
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
