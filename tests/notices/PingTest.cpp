// The monitor's pings of the unattended run, to a local HTTP server that records them: /start when a run
// starts, the URL itself on success, /fail with the exit status on failure; a monitor that does not answer
// holds the run up only for the pings' time limit and changes nothing else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

#include "Night.h"
#include "NoticeServers.h"
#include "notices/Heartbeat.h"

namespace ma::test {
namespace {

TEST(NightPing, ThreeRunsPingStartAndTheirEndingInOrder) {
    HttpMonitor monitor;
    Night night;
    night.set("Ping", monitor.url("/ping/ab12-cd34/"));

    EXPECT_EQ(night.run(), kExitArchived) << night.output.toStdString();
    night.inst.drives.find(night.stick)->ready = false;
    EXPECT_EQ(night.run(), kExitDriveNotReady);
    night.inst.drives.find(night.stick)->ready = true;
    EXPECT_EQ(night.run(), kExitArchived) << night.output.toStdString();

    ASSERT_TRUE(monitor.waitFor(6));
    QStringList seen;
    for (const QJsonObject& request : monitor.requests()) {
        seen << request["method"].toString() + ' ' + request["path"].toString();
    }
    EXPECT_EQ(seen, QStringList({"POST /ping/ab12-cd34/start", "POST /ping/ab12-cd34",
                                 "POST /ping/ab12-cd34/start", "POST /ping/ab12-cd34/fail",
                                 "POST /ping/ab12-cd34/start", "POST /ping/ab12-cd34"}));
    const QString failed = monitor.requests()[3]["body"].toString();
    EXPECT_TRUE(
        failed.startsWith("Izhodni status: 2\nNočno arhiviranje 12. 12. 2026 ob 10.30 ni uspelo: Pogon "))
        << failed.toStdString();
    EXPECT_TRUE(monitor.requests()[1]["body"].toString().startsWith("Izhodni status: 0\n"));
    EXPECT_FALSE(night.inst.logLines().join('\n').contains("nadzornik"));
}

// A monitor that takes the connection and never answers: each ping gives up at its time limit, the run ends
// with its own status and archive, and the log says that the monitor was not told.
TEST(NightPing, AMonitorThatDoesNotAnswerOnlyDelaysTheRunByThePingsLimit) {
    // Listens, and the system takes the connections into its queue; nobody ever reads or answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    Night night;
    night.set("Ping", "http://127.0.0.1:" + QString::number(ntohs(address.sin_port)) + "/ping");

    EXPECT_EQ(night.run(), kExitArchived) << night.output.toStdString();

    EXPECT_TRUE(QFile::exists(night.stick + "/arhiv.rar"));
    const QString line = "Obvestilo nadzorniku ni bilo poslano: nadzornik 127.0.0.1 se ni odzval v " +
                         QString::number(kPingSeconds) + " s";
    EXPECT_EQ(night.inst.logLines().count(line), 2) << night.inst.logLines().join('\n').toStdString();
    EXPECT_TRUE(night.output.contains("<4>" + line));
    ::close(silent);
}

TEST(NightPing, OnlyWebAddressesArePinged) {
    Night night;
    night.set("Ping", "file:///tmp/x");
    EXPECT_EQ(night.run(), kExitArchived);
    EXPECT_TRUE(
        night.inst.logLines().contains("Obvestilo nadzorniku ni bilo poslano: naslov nadzornika ni pravilen "
                                       "([Obvestila] Ping): file:///tmp/x"));
}

}  // namespace
}  // namespace ma::test
