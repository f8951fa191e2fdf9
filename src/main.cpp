#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "app/FrmArhiv.h"
#include "platform/Posix.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));

    // The standard buttons of message boxes in Slovene.
    QTranslator qtSlovene;
    if (qtSlovene.load(QStringLiteral("qt_sl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtSlovene);
    }

    ma::IniSettings settings(ma::IniSettings::defaultPath());
    ma::PosixDrives drives;
    ma::PosixFileSystem fs;
    ma::QtProcessRunner processes;
    ma::QtPrompts prompts;
    ma::SystemClock clock;
    ma::SloveneLocaleFormat locale;
    ma::QtScreen screen;
    ma::EmptyRegistry registry;
    ma::QtDesktop desktop;
    ma::Services services{settings,
                          drives,
                          fs,
                          processes,
                          prompts,
                          clock,
                          locale,
                          screen,
                          registry,
                          desktop,
                          QCoreApplication::applicationDirPath()};

    ma::FrmArhiv window(services);
    if (!window.Form_Load()) {
        return 0;
    }
    window.show();
    return QApplication::exec();
}
