// dialog_preview folder|about [main folder entry]: shows one dialog over the real platform services.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTextStream>
#include <QTranslator>

#include "dialogs/FrmAbout.h"
#include "dialogs/FrmDirektorij.h"
#include "dialogs/Picture.h"
#include "platform/Posix.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    QApplication::setWindowIcon(ma::appIcon());
    QTranslator qtSlovene;
    if (qtSlovene.load(QStringLiteral("qt_sl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtSlovene);
    }

    const QStringList args = QApplication::arguments();
    const QString which = args.value(1);
    const QString text1 = args.value(2);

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
    ma::Globals globals;
    globals.programFolder = services.programFolder;
    globals.databaseFolder = QDir::homePath();
    globals.baza = ma::kBazaAccess;
    const ma::ScaleFactors factors = ma::computeScaleFactors(screen.twipsPerPixelX(), screen.twipsPerPixelY(),
                                                             screen.widthTwips(), screen.heightTwips());
    globals.scaleX = factors.x;
    globals.scaleY = factors.y;

    QTextStream out(stdout);
    if (which == QLatin1String("folder")) {
        ma::FrmDirektorij dialog(services, globals, text1);
        dialog.exec();
        out << (dialog.chosen() ? *dialog.chosen() : QStringLiteral("(preklicano)")) << Qt::endl;
        return 0;
    }
    if (which == QLatin1String("about")) {
        ma::FrmAbout box(services, globals);
        box.exec();
        return 0;
    }
    QTextStream(stderr) << "usage: dialog_preview folder|about [main folder entry]" << Qt::endl;
    return 2;
}
