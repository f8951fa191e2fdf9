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

}  // namespace ma
