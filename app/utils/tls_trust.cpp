#include "utils/tls_trust.h"

#include "utils/app_settings.h"
#include "utils/log.h"

#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace {

struct X509Free {
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate &certificate)
{
    const QByteArray der = certificate.toDer();
    const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()));
}

} // namespace

TlsTrust::Authorities TlsTrust::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot be read: ") + file.errorString()};
    QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    certificates.removeIf([](const QSslCertificate &certificate) { return certificate.isNull(); });
    if (certificates.isEmpty())
        return {{}, QStringLiteral("holds no PEM certificate")};
    return {std::move(certificates), {}};
}

int TlsTrust::install(const AppSettings &settings)
{
    _pem.clear();
    const std::optional<QString> setting = settings.extraCaFile();
    if (!setting)
        return 0;
    const QString &path = *setting;
    const Authorities extra = read(path);
    if (!extra.error.isEmpty()) {
        Log::e(QStringLiteral("[TlsTrust] %1 %2 %3; no extra authority is trusted")
                   .arg(QLatin1String(kSetting), path, extra.error));
        return 0;
    }

    // A configuration with its own list no longer loads the system's roots on
    // demand: they go into the list too.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> roots = config.caCertificates();
    for (const QList<QSslCertificate> &certificates : {QSslConfiguration::systemCaCertificates(), extra.certificates}) {
        for (const QSslCertificate &certificate : certificates) {
            if (!roots.contains(certificate))
                roots.append(certificate);
        }
    }
    config.setCaCertificates(roots);
    QSslConfiguration::setDefaultConfiguration(config);
    for (const QSslCertificate &certificate : extra.certificates)
        _pem += certificate.toPem();
    return static_cast<int>(extra.certificates.size());
}

QList<QSslCertificate> TlsTrust::extraAuthorities() const
{
    if (_pem.isEmpty())
        return {};
    return QSslCertificate::fromData(_pem, QSsl::Pem);
}

bool TlsTrust::chainEndsAtAuthority(const QList<QSslCertificate> &chain, const QString &host,
                                    const QList<QSslCertificate> &authorities)
{
    if (chain.isEmpty() || host.isEmpty() || authorities.isEmpty())
        return false;
    const X509Ptr leaf = toX509(chain.first());
    if (!leaf)
        return false;

    // Declared first, so that they outlive the context that points at them.
    std::vector<X509Ptr> intermediates;
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    using Stack = STACK_OF(X509);
    const auto freeStack = [](Stack *stack) { sk_X509_free(stack); };
    std::unique_ptr<Stack, decltype(freeStack)> untrusted(sk_X509_new_null(), freeStack);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), &X509_STORE_CTX_free);
    if (!store || !untrusted || !context)
        return false;
    // Only the given authorities anchor the chain: no default paths, no
    // system store.
    for (const QSslCertificate &authority : authorities) {
        const X509Ptr anchor = toX509(authority);
        if (!anchor || X509_STORE_add_cert(store.get(), anchor.get()) != 1)
            return false;
    }
    for (qsizetype i = 1; i < chain.size(); ++i) {
        X509Ptr certificate = toX509(chain.at(i));
        if (!certificate || sk_X509_push(untrusted.get(), certificate.get()) <= 0)
            return false;
        intermediates.push_back(std::move(certificate));
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return false;
    X509_VERIFY_PARAM *parameters = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
    const QByteArray name = host.toUtf8();
    const bool named = QHostAddress(host).isNull()
                           ? X509_VERIFY_PARAM_set1_host(parameters, name.constData(), name.size()) == 1
                           : X509_VERIFY_PARAM_set1_ip_asc(parameters, name.constData()) == 1;
    return named && X509_verify_cert(context.get()) == 1;
}
