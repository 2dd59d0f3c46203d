/*
 * Makes the fakes' identity once, in a function-local static, and trusts its authority by adding
 * it to Qt's process-wide default SSL configuration.
 */
#include "fakes/test_tls.h"

#include <QSslConfiguration>

TestTls::TestTls() : _identity(TlsIdentity::make(QStringLiteral("Vrel Test Authority"), 7)) {}

const TestTls &TestTls::instance()
{
    static const TestTls tls;
    return tls;
}

void TestTls::trustInThisProcess() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    auto roots = config.caCertificates();
    // The contains check means that repeated calls add the authority only once.
    if (!roots.contains(_identity.authority)) {
        roots.append(_identity.authority);
        config.setCaCertificates(roots);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}
