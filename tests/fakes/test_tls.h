#pragma once

#include <QSslCertificate>
#include <QSslKey>

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost, made once per test process. trustInThisProcess() adds the
// authority to the process's default TLS configuration, so clients validate
// the fakes' certificates the normal way; nothing is trusted beyond this process.
class TestTls {
public:
    static const TestTls &instance();

    const QSslCertificate &authority() const { return _authority; }
    const QSslCertificate &serverCertificate() const { return _server; }
    const QSslKey &serverKey() const { return _serverKey; }

    void trustInThisProcess() const;

private:
    TestTls();

    QSslCertificate _authority;
    QSslCertificate _server;
    QSslKey _serverKey;
};
