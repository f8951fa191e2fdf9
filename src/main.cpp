#include <QApplication>

#include "app/FrmArhiv.h"
#include "app/SingleInstance.h"
#include "platform/Posix.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Medikant Arhiv"));
    ma::loadSloveneTranslation();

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
    window.show();
    return QApplication::exec();
}
