// Mail of the unattended run to a real SMTP server started by the test: STARTTLS on the test's own
// certificate and a login, smtps, refusals; a mail that cannot be sent leaves the run's status as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QSysInfo>

#include "Night.h"
#include "NoticeServers.h"
#include "SecretPoller.h"
#include "notices/LastRun.h"
#include "notices/Mail.h"

namespace ma::test {
namespace {

const QString kUser = QStringLiteral("ambulanta");
const QString kPassword = QStringLiteral("Tajno-geslo-7Q2M");

SmtpServer::Options loginServer() {
    SmtpServer::Options options;
    options.login = kUser;
    options.password = kPassword;
    options.refused = {QStringLiteral("nihce@ambulanta.si")};
    return options;
}

// Mail settings for the server, with the test's authority for its certificate.
void mailTo(Night& night, const SmtpServer& server,
            const QString& recipients = "podpora@servis.si, dr@ambulanta.si") {
    night.set("Streznik", server.url());
    night.set("Posiljatelj", "arhiv@ambulanta.si");
    night.set("Prejemniki", recipients);
    night.set("Uporabnik", kUser);
    night.set("Geslo", kPassword);
    night.hooks.network.caFile = testCertificates().caFile;
}

// A night whose stick was left at home: one message, its Slovene subject decoded as sent, the run's log
// lines, the computer, the target and the status, over an encrypted connection after a login, and never the
// password. The journal marks the failure with its priority.
TEST(NightMail, AFailedRunDeliversOneMessageWithItsLog) {
    SmtpServer server(loginServer());
    ASSERT_GT(server.port(), 0);
    Night night;
    mailTo(night, server);
    night.pullStick();

    EXPECT_EQ(night.run(), kExitDriveNotReady) << night.output.toStdString();

    const QList<QJsonObject> messages = server.messages();
    ASSERT_EQ(messages.size(), 1) << night.output.toStdString();
    const QJsonObject mail = messages.first();
    const QString computer = QSysInfo::machineHostName();
    EXPECT_EQ(mail["subject"].toString(), "Medikant Arhiv na " + computer + ": nočno arhiviranje ni uspelo");
    EXPECT_EQ(mail["from"].toString(), "arhiv@ambulanta.si");
    EXPECT_EQ(mail["to"].toArray().size(), 2);
    EXPECT_TRUE(mail["encrypted"].toBool());
    EXPECT_TRUE(mail["loggedIn"].toBool());
    const QString text = mail["text"].toString();
    EXPECT_TRUE(text.startsWith("Nočno arhiviranje 12. 12. 2026 ob 10.30 ni uspelo: Pogon " + night.stick +
                                " ni pripravljen! Vstavite zunanji medij in pritisnite gumb ARHIVIRAJ."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Računalnik: " + computer));
    EXPECT_TRUE(text.contains("Lokacija arhiva: ZIP " + night.stick));
    EXPECT_TRUE(text.contains("Izhodni status: 2"));
    const QStringList log = night.inst.logLines();
    for (const QString& line : log.mid(0, log.size() - 1)) {
        EXPECT_TRUE(text.contains(line)) << line.toStdString();
    }
    EXPECT_FALSE(text.contains(kPassword));
    EXPECT_FALSE(mail["raw"].toString().contains(kPassword));
    EXPECT_EQ(log.last(), "Obvestilo po e-pošti poslano: podpora@servis.si, dr@ambulanta.si");
    EXPECT_TRUE(night.output.contains("<3>Pogon " + night.stick + " ni pripravljen!"))
        << night.output.toStdString();
    EXPECT_TRUE(night.output.contains("<6>Vklop Baza="));
    EXPECT_FALSE(night.output.contains(kPassword));
}

struct Refusal {
    const char* name;
    std::function<void(SmtpServer::Options&)> server;
    std::function<void(Night&)> settings;
    const char* logged;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class MailRefused : public ::testing::TestWithParam<Refusal> {};

// A mail that cannot be sent never changes the run's status, nor what is remembered of it: it is logged, and
// the journal marks it as a warning.
TEST_P(MailRefused, TheRunKeepsItsStatusAndTheLogSaysWhy) {
    SmtpServer::Options options = loginServer();
    GetParam().server(options);
    SmtpServer server(options);
    ASSERT_GT(server.port(), 0);
    Night night;
    mailTo(night, server);
    GetParam().settings(night);
    night.pullStick();

    EXPECT_EQ(night.run(), kExitDriveNotReady);

    EXPECT_TRUE(server.messages().isEmpty());
    const QString line = "Obvestila po e-pošti ni bilo mogoče poslati: " + QString(GetParam().logged);
    EXPECT_TRUE(night.inst.logLines().last().startsWith(line)) << night.inst.logLines().last().toStdString();
    EXPECT_TRUE(night.output.contains("<4>" + line)) << night.output.toStdString();
    EXPECT_EQ(night.inst.settings.get("Arhiv", kLastFailureStatusKey), "2");
}

const auto kAsIs = [](SmtpServer::Options&) {};

INSTANTIATE_TEST_SUITE_P(
    Servers, MailRefused,
    ::testing::Values(
        Refusal{"WrongPassword", kAsIs, [](Night& n) { n.set("Geslo", "napacno"); },
                "Strežnik za pošto je zavrnil prijavo: uporabnik ali geslo ni pravilno"},
        Refusal{
            "RefusedRecipient", kAsIs,
            [](Night& n) { n.set("Prejemniki", "podpora@servis.si, nihce@ambulanta.si"); },
            "Strežnik za pošto je zavrnil prejemnika nihce@ambulanta.si (550 5.1.1 Ni takega prejemnika)."},
        Refusal{"ServerDown", kAsIs,
                [](Night& n) {
                    // A port that nobody listens on: a server's own, once it is gone.
                    const QString url = SmtpServer(SmtpServer::Options{}).url();
                    n.set("Streznik", url);
                },
                "Strežnik za pošto 127.0.0.1:"},
        Refusal{
            "NoStartTlsForALogin", [](SmtpServer::Options& o) { o.tls = false; }, [](Night&) {},
            "Strežnik za pošto ne ponuja šifrirane povezave (STARTTLS), zato se program nanj ni prijavil."}),
    [](const auto& info) { return std::string(info.param.name); });

// A certificate that no authority the program trusts has signed: the connection is refused, not used.
TEST(NightMail, AnUntrustedCertificateIsNeverUsed) {
    SmtpServer server(loginServer());
    Night night;
    mailTo(night, server);
    night.hooks.network.caFile.clear();  // the system's authorities, which never signed the test's
    night.pullStick();
    EXPECT_EQ(night.run(), kExitDriveNotReady);
    EXPECT_TRUE(server.messages().isEmpty());
    EXPECT_TRUE(
        night.inst.logLines().last().startsWith("Obvestila po e-pošti ni bilo mogoče poslati: Šifrirane "
                                                "povezave s strežnikom za pošto ni bilo mogoče "
                                                "vzpostaviti"))
        << night.inst.logLines().last().toStdString();
}

// smtps:// speaks TLS from the first byte. A success is mailed only on request, once a week; without a
// server there is no mail at all.
TEST(NightMail, ASuccessIsMailedOnRequestOnceAWeekOverSmtps) {
    SmtpServer::Options options = loginServer();
    options.implicitTls = true;
    SmtpServer server(options);
    ASSERT_GT(server.port(), 0);
    Night night;
    mailTo(night, server);

    EXPECT_EQ(night.run(), kExitArchived) << night.output.toStdString();
    EXPECT_TRUE(server.messages().isEmpty());

    night.set("UspehTedensko", "1");
    EXPECT_EQ(night.run(), kExitArchived);
    night.inst.clock.time = night.inst.clock.time.addDays(6);
    EXPECT_EQ(night.run(), kExitArchived);
    ASSERT_EQ(server.messages().size(), 1);
    EXPECT_TRUE(server.messages().first()["encrypted"].toBool());
    EXPECT_TRUE(server.messages().first()["subject"].toString().endsWith(": nočno arhiviranje je uspelo"));
    night.inst.clock.time = night.inst.clock.time.addDays(1);
    EXPECT_EQ(night.run(), kExitArchived);
    EXPECT_EQ(server.messages().size(), 2);

    night.set("Streznik", "");
    night.pullStick();
    EXPECT_EQ(night.run(), kExitDriveNotReady);
    EXPECT_EQ(server.messages().size(), 2);
    EXPECT_FALSE(night.inst.logLines().last().contains("e-pošti"));
}

struct TestMailCase {
    const char* name;
    std::function<void(MemorySettings&, const SmtpServer&)> arrange;
    const char* said;  // what --preizkusi-posto says; empty: sent
};

void PrintTo(const TestMailCase& c, std::ostream* os) {
    *os << c.name;
}

class TestMessage : public ::testing::TestWithParam<TestMailCase> {};

// "--preizkusi-posto" sends a test message, or says plainly what went wrong.
TEST_P(TestMessage, IsSentOrSaysPlainlyWhatWentWrong) {
    SmtpServer server(loginServer());
    ASSERT_GT(server.port(), 0);
    MemorySettings settings;
    settings.values["Obvestila/Streznik"] = server.url();
    settings.values["Obvestila/Posiljatelj"] = "arhiv@ambulanta.si";
    settings.values["Obvestila/Prejemniki"] = "podpora@servis.si";
    settings.values["Obvestila/Uporabnik"] = kUser;
    settings.values["Obvestila/Geslo"] = kPassword;
    GetParam().arrange(settings, server);

    const Delivery sent = sendTestMail(settings, NetworkHooks{testCertificates().caFile});

    const QString said = GetParam().said;
    if (said.isEmpty()) {
        EXPECT_TRUE(sent.sent) << sent.problem.toStdString();
        ASSERT_EQ(server.messages().size(), 1);
        EXPECT_TRUE(server.messages().first()["subject"].toString().endsWith(": preizkusno sporočilo"));
    } else {
        EXPECT_FALSE(sent.sent);
        EXPECT_TRUE(sent.problem.startsWith(said)) << sent.problem.toStdString();
        EXPECT_FALSE(sent.problem.contains(kPassword));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TestMessage,
    ::testing::Values(
        TestMailCase{"Sent", [](MemorySettings&, const SmtpServer&) {}, ""},
        TestMailCase{"NoServer",
                     [](MemorySettings& s, const SmtpServer&) { s.values.remove("Obvestila/Streznik"); },
                     "Strežnik za pošto ni nastavljen ([Obvestila] Streznik)."},
        TestMailCase{"NotAMailUrl",
                     [](MemorySettings& s, const SmtpServer&) {
                         s.values["Obvestila/Streznik"] = "file:///etc/passwd";
                     },
                     "Naslov strežnika za pošto ni pravilen: file:///etc/passwd"},
        TestMailCase{"RefusedLogin",
                     [](MemorySettings& s, const SmtpServer&) { s.values["Obvestila/Geslo"] = "x"; },
                     "Strežnik za pošto je zavrnil prijavo"},
        TestMailCase{"RefusedRecipient",
                     [](MemorySettings& s, const SmtpServer&) {
                         s.values["Obvestila/Prejemniki"] = "nihce@ambulanta.si";
                     },
                     "Strežnik za pošto je zavrnil prejemnika nihce@ambulanta.si"},
        TestMailCase{"AHeaderInTheAddress",
                     [](MemorySettings& s, const SmtpServer&) {
                         s.values["Obvestila/Prejemniki"] = "a@b.si\r\nBcc: vsi@svet.si";
                     },
                     "Naslov prejemnika ni pravilen"}),
    [](const auto& info) { return std::string(info.param.name); });

// While nights with a login run, no process's environment or command line ever holds the password, the test
// server's included (it takes it on its standard input): a poller reads them all as fast as it can.
TEST(NightMail, NoProcessShowsThePassword) {
    SmtpServer server(loginServer());
    SecretPoller poller(kPassword.toUtf8());
    for (int round = 0; round < 3; ++round) {
        Night night;
        mailTo(night, server);
        night.pullStick();
        EXPECT_EQ(night.run(), kExitDriveNotReady);
    }
    poller.stop();
    EXPECT_EQ(server.messages().size(), 3);
    EXPECT_EQ(poller.seen(), 0);
}

}  // namespace
}  // namespace ma::test
