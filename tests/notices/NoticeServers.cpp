/*
 * Runs Python helper scripts as local servers and reads back what they recorded in their temp
 * folders. Each helper prints "port N" once it listens; startHelper returns N, or 0 when the
 * helper did not start. SmtpServer turns its Options into command-line flags and reads one JSON
 * file per received message. HttpMonitor reads a file of one JSON request per line, and waitFor
 * polls that file. Both destructors kill the helper and wait for it before the temp folder goes.
 */
#include "NoticeServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

#include "Doubles.h"

namespace ma::test {

namespace {

// The folder comes from MA_TEST_SOURCE_DIR, fixed at build time, so the scripts are run from the
// source tree.
QString helper(const QString& name) {
    return QStringLiteral(MA_TEST_SOURCE_DIR) + QStringLiteral("/tests/support/") + name;
}

}  // namespace

int startHelper(QProcess& process, const QString& script, const QStringList& arguments,
                const QByteArray& input) {
    // Debian's Python, which has python3-aiosmtpd: another python3 may stand first on the path.
    process.setProgram(QStringLiteral("/usr/bin/python3"));
    process.setArguments(QStringList{helper(script)} + arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted()) {
        return 0;
    }
    process.write(input + '\n');  // a secret goes on standard input, never on the command line
    process.closeWriteChannel();
    QByteArray said;
    // Output may come in pieces, so it is collected until a newline arrives or 30 s pass with
    // nothing new.
    while (!said.contains('\n') && process.waitForReadyRead(30000)) {
        said += process.readAllStandardOutput();
    }
    // For example, "port 40123\n" splits into "port" and "40123", and 40123 is returned.
    const QList<QByteArray> words = said.trimmed().split(' ');
    // Anything else, such as a Python traceback, is logged together with the helper's error
    // output.
    if (words.size() != 2 || words[0] != "port") {
        qWarning("%s did not start: %s %s", qPrintable(script), said.constData(),
                 process.readAllStandardError().constData());
        return 0;
    }
    return words[1].toInt();
}

// Both statics are made on the first call only, so the certificates are generated once per test
// program and their folder lasts until the program exits.
const TestCertificates& testCertificates() {
    static QTemporaryDir folder;
    static TestCertificates made = [] {
        QProcess make;
        make.start(QStringLiteral("/usr/bin/python3"),
                   {helper(QStringLiteral("smtp-server.py")), QStringLiteral("--make-certs"), folder.path()});
        make.waitForFinished(60000);
        return TestCertificates{folder.path(), folder.path() + QStringLiteral("/ca.pem")};
    }();
    return made;
}

SmtpServer::SmtpServer(const Options& options) : implicit_(options.implicitTls) {
    QStringList arguments{QStringLiteral("--messages"), folder_.path()};
    // Implicit TLS also needs the certificate folder, so it passes --tls as well as
    // --implicit-tls.
    if (options.tls || options.implicitTls) {
        arguments << QStringLiteral("--tls") << testCertificates().folder;
    }
    if (options.implicitTls) {
        arguments << QStringLiteral("--implicit-tls");
    }
    if (!options.login.isEmpty()) {
        arguments << QStringLiteral("--login") << options.login;
    }
    for (const QString& address : options.refused) {
        arguments << QStringLiteral("--refuse") << address;
    }
    // The password is sent as the helper's standard input even when it is empty.
    port_ = startHelper(process_, QStringLiteral("smtp-server.py"), arguments, options.password.toUtf8());
}

SmtpServer::~SmtpServer() {
    process_.kill();
    process_.waitForFinished();
}

QString SmtpServer::url() const {
    return (implicit_ ? QStringLiteral("smtps://127.0.0.1:") : QStringLiteral("smtp://127.0.0.1:")) +
           QString::number(port_);
}

QList<QJsonObject> SmtpServer::messages() const {
    QList<QJsonObject> found;
    const QDir folder(folder_.path());
    // Sorting by file name gives the order of the results.
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        found.append(QJsonDocument::fromJson(readFile(folder.filePath(name))).object());
    }
    return found;
}

HttpMonitor::HttpMonitor() {
    port_ = startHelper(process_, QStringLiteral("http-recorder.py"),
                        {folder_.filePath(QStringLiteral("requests"))});
}

HttpMonitor::~HttpMonitor() {
    process_.kill();
    process_.waitForFinished();
}

QString HttpMonitor::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:") + QString::number(port_) + path;
}

QList<QJsonObject> HttpMonitor::requests() const {
    QList<QJsonObject> found;
    QFile file(folder_.filePath(QStringLiteral("requests")));
    if (file.open(QIODevice::ReadOnly)) {
        // Blank lines, such as the one after the final newline, are skipped.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                found.append(QJsonDocument::fromJson(line).object());
            }
        }
    }
    return found;
}

// Rereads the whole file every 10 ms and gives up with false after about 30 s.
bool HttpMonitor::waitFor(int n) const {
    QElapsedTimer waited;
    waited.start();
    while (requests().size() < n) {
        if (waited.elapsed() > 30000) {
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

}  // namespace ma::test
