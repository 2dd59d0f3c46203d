#pragma once

// TlsTrust: the certificate authorities the client trusts in addition to the
// system's. The setting "tls.extraCaFile" (absent by default) names a PEM
// file; install() adds its certificates, beside the system's authorities, to
// the process's default TLS configuration, which every TLS connection of the
// process starts from: the API clients, the usage-event package, the
// emergency-list fetch and the network pictures. A file that cannot be read,
// or that holds no PEM certificate, is an error line and adds no trust.
// Certificates are still validated in full; only the set of roots grows.
//
// The embedded browser validates on its own and may be asked to take a
// certificate it refused: it does so only for a chain that ends at one of
// these extra authorities (chainEndsAtAuthority), never for one that some
// system root would vouch for.
//
// The composition root owns the one the app has and installs it once at
// start, before the first connection. Main thread.

#include "core/seams/extra_authorities.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

class AppSettings;

class TlsTrust final : public ExtraAuthorities {
public:
    static constexpr const char *kSetting = "tls.extraCaFile";

    // The certificates of a PEM file, or the reason it gives none.
    struct Authorities {
        QList<QSslCertificate> certificates;
        QString error;
    };
    static Authorities read(const QString &path);

    // Applies the setting of `settings`. Gives the number of the file's
    // authorities now trusted (0 without the setting or on an error line).
    int install(const AppSettings &settings);

    // The authorities the last install() added (none without the setting or
    // after an error line).
    QList<QSslCertificate> extraAuthorities() const override;

    // Whether `chain` (the peer's certificate first, then what it sent along)
    // is valid now for `host` and leads to one of `authorities`; other roots
    // count for nothing here.
    static bool chainEndsAtAuthority(const QList<QSslCertificate> &chain, const QString &host,
                                     const QList<QSslCertificate> &authorities);

private:
    // Their PEM text. Plain bytes: certificates held until the TLS backend
    // is gone would be released after it.
    QByteArray _pem;
};
