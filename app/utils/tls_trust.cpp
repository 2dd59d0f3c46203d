#include "utils/tls_trust.h"

#include "utils/app_settings.h"
#include "utils/log.h"

#include <QFile>
#include <QSslConfiguration>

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
    return static_cast<int>(extra.certificates.size());
}
