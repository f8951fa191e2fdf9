// dialog_preview folder|about [main folder entry]: shows one dialog over the real platform services.
#include <QApplication>
#include <QDir>
#include <QTextStream>

#include "dialogs/FrmAbout.h"
#include "dialogs/FrmDirektorij.h"
#include "dialogs/Picture.h"
#include "platform/Posix.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    QApplication::setWindowIcon(ma::appIcon());
    ma::loadSloveneTranslation();

    const QStringList args = QApplication::arguments();
    const QString which = args.value(1);
    const QString text1 = args.value(2);

    ma::RealServices real;
    ma::Services services = real.services(QCoreApplication::applicationDirPath());
    ma::Globals globals;
    globals.programFolder = services.programFolder;
    globals.databaseFolder = QDir::homePath();
    globals.baza = ma::kBazaAccess;
    const ma::Screen& screen = services.screen;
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
