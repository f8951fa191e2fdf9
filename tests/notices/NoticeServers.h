// The servers the notices go to, real and local, started by a test and ended with it: an SMTP server
// (Debian's python3-aiosmtpd, run by /usr/bin/python3) and an HTTP monitor that records its requests.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace ma::test {

// A test authority and a certificate for 127.0.0.1 signed by it, made once per test program.
struct TestCertificates {
    QString folder;  // server.pem, server.key
    QString caFile;  // the authority's certificate
};
const TestCertificates& testCertificates();

class SmtpServer {
  public:
    struct Options {
        bool tls = true;           // STARTTLS offered
        bool implicitTls = false;  // smtps: TLS from the first byte
        QString login;             // required login (its password below), none when empty
        QString password;
        QStringList refused;  // recipients refused with 550
    };
    explicit SmtpServer(const Options& options);
    ~SmtpServer();
    int port() const { return port_; }
    // smtp://127.0.0.1:port (smtps:// with implicit TLS)
    QString url() const;
    // The messages received so far, in order (see smtp-server.py).
    QList<QJsonObject> messages() const;

  private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
    bool implicit_ = false;
};

class HttpMonitor {
  public:
    HttpMonitor();
    ~HttpMonitor();
    QString url(const QString& path) const;
    // Every request so far, in order: each {"method", "path", "body"}.
    QList<QJsonObject> requests() const;
    // Waits until at least n requests have come (they are recorded as they are answered).
    bool waitFor(int n) const;

  private:
    QTemporaryDir folder_;
    QProcess process_;
    int port_ = 0;
};

// Starts a helper script of tests/support with /usr/bin/python3 and reads the port it prints.
int startHelper(QProcess& process, const QString& script, const QStringList& arguments,
                const QByteArray& input = {});

}  // namespace ma::test
