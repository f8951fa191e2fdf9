// The real utility's notice modes as processes of their own, their settings in a real settings file:
// "--opozorilo" after a success ends at once without a window (it needs no display then), and
// "--preizkusi-posto" says what happened in plain words.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "Doubles.h"
#include "NoticeServers.h"

namespace ma::test {
namespace {

struct Utility {
    QTemporaryDir root;
    QProcess process;
    QString out, err;

    int run(const QString& mode, const QStringList& settings) {
        writeFile(root.path() + "/config/MEDIKANT/MEDIKANT.ini", settings.join('\n').toUtf8() + '\n');
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("QT_QPA_PLATFORM", "no-such-platform");  // any window would fail to open
        process.setProcessEnvironment(env);
        process.start(programDir() + "/medikant-arhiv", {mode});
        EXPECT_TRUE(process.waitForFinished(120000));
        out = QString::fromLocal8Bit(process.readAllStandardOutput());
        err = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
};

TEST(NoticeProcess, TheLogonNoticeIsSilentAfterASuccess) {
    Utility utility;
    const QString today = QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm:ss");
    EXPECT_EQ(utility.run("--opozorilo", {"[Arhiv]", "LOKACIJA=ZIP", "ZadnjiArhiv=" + today}), 0)
        << utility.err.toStdString();
    EXPECT_TRUE(utility.err.isEmpty()) << utility.err.toStdString();
}

TEST(NoticeProcess, TheTestMessageIsSentOrSaysWhy) {
    SmtpServer::Options options;
    options.tls = false;  // no login: sent as the server offers it
    options.refused = {"nihce@ambulanta.si"};
    SmtpServer server(options);
    ASSERT_GT(server.port(), 0);
    const QStringList settings{"[Obvestila]", "Streznik=" + server.url(), "Posiljatelj=arhiv@ambulanta.si"};

    Utility sent;
    EXPECT_EQ(sent.run("--preizkusi-posto", settings + QStringList{"Prejemniki=podpora@servis.si"}), 0)
        << sent.err.toStdString();
    EXPECT_EQ(sent.out.trimmed(), "Preizkusno sporočilo je poslano: podpora@servis.si");
    EXPECT_EQ(server.messages().size(), 1);

    Utility refused;
    EXPECT_EQ(refused.run("--preizkusi-posto", settings + QStringList{"Prejemniki=nihce@ambulanta.si"}), 1);
    EXPECT_EQ(refused.err.trimmed(),
              "Strežnik za pošto je zavrnil prejemnika nihce@ambulanta.si (550 5.1.1 Ni takega prejemnika).");
}

}  // namespace
}  // namespace ma::test
