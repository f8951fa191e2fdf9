// A night's unattended run over a temp installation, with its notices: the stored target on a stick (which
// can be left out, so that the run fails), and what the run printed on its error output.
#pragma once

#include <QDir>
#include <cstdio>

#include "Doubles.h"
#include "app/Unattended.h"

namespace ma::test {

struct Night {
    Night() {
        inst.writeDatabase(accessDatabase(QByteArray(20000, 'm')));
        stick = inst.addRemovable(QStringLiteral("USB"));
        inst.settings.values[QStringLiteral("Arhiv/LOKACIJA")] = QStringLiteral("ZIP");
        inst.settings.values[QStringLiteral("Arhiv/ZIP")] = stick;
    }
    void set(const QString& key, const QString& value) {
        inst.settings.values[QStringLiteral("Obvestila/") + key] = value;
    }
    // The stick is not plugged in: the run ends with status 2.
    void pullStick() { inst.drives.drives.removeLast(); }

    int run() {
        std::FILE* errors = std::tmpfile();
        Services services = inst.services();
        const int status = runUnattended(services, errors, hooks);
        output = readAndClose(errors);
        return status;
    }

    Installation inst;
    QString stick;
    NoticeHooks hooks;
    QString output;
};

}  // namespace ma::test
