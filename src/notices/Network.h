// What the notices that leave the computer (mail, the monitor's pings) have in common.
#pragma once

#include <QString>

namespace ma {

// What tests alone set: never read from the settings or the environment.
struct NetworkHooks {
    // Certificates of the authorities a server's certificate is checked against, in place of the system's
    // (a test's own authority). Empty: the system's.
    QString caFile;
};

// Whether a notice went out, and when not, why, in plain Slovene.
struct Delivery {
    bool sent = false;
    QString problem;
};

}  // namespace ma
