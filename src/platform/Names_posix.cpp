/*
 * POSIX forms of the system's names: '/' both separates paths and names the system drive, and
 * programs carry no suffix.
 */
#include "platform/Platform.h"

namespace ma {

QChar pathSeparator() {
    return QLatin1Char('/');
}

QString programFileName(const QString& name) {
    return name;
}

QString systemDriveName() {
    return QStringLiteral("/");
}

QString utilityCommand() {
    return QStringLiteral("medikant-arhiv");
}

bool printDialogPrintsToPdf() {
    return true;
}

}  // namespace ma
