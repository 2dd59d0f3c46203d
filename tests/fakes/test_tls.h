#pragma once

#include "fakes/tls_identity.h"

// The fakes' TLS identity for 127.0.0.1 and localhost, made once per test
// process. trustInThisProcess() adds its authority to the process's default
// TLS configuration, so clients validate the fakes' certificates the normal
// way; nothing is trusted beyond this process.
class TestTls {
public:
    static const TestTls &instance();

    const TlsIdentity &identity() const { return _identity; }
    const QSslCertificate &authority() const { return _identity.authority; }
    const QSslCertificate &serverCertificate() const { return _identity.server; }
    const QSslKey &serverKey() const { return _identity.serverKey; }

    void trustInThisProcess() const;

private:
    TestTls();

    TlsIdentity _identity;
};
