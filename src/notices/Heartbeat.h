// The pings of a monitor that alarms when the expected run did not report ("dead man's switch"), in the
// convention of the common heartbeat services: <url>/start when a run starts, <url> on success, <url>/fail
// on failure, the exit status in the body. [Obvestila] Ping holds the URL; none, no pings.
#pragma once

#include <QByteArray>
#include <QString>

#include "notices/Network.h"

namespace ma {

enum class Beat { Start, Success, Failure };

// A monitor that does not answer holds the run up this long at most, per ping.
constexpr long kPingSeconds = 5;

// The URL of one ping: the monitor's own with /start or /fail after it.
QString pingUrl(const QString& monitor, Beat beat);

// One ping, a POST of the body (plain UTF-8 text).
Delivery ping(const QString& monitor, Beat beat, const QByteArray& body, const NetworkHooks& hooks = {});

}  // namespace ma
