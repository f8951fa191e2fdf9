/*
 * Windows forms of the same names: a backslash separator, drive "c:", an ".exe" suffix on
 * programs, and a print dialog that writes no PDF.
 */
#include "platform/Platform.h"

namespace ma {

QChar pathSeparator() {
    return QLatin1Char('\\');
}

QString programFileName(const QString& name) {
    return name + QStringLiteral(".exe");
}

QString systemDriveName() {
    return QStringLiteral("c:");
}

QString utilityCommand() {
    return QStringLiteral("MedikantArhiv");
}

bool printDialogPrintsToPdf() {
    return false;
}

}  // namespace ma
