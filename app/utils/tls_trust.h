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
// Called once at start, before the first connection. Main thread.

#include <QList>
#include <QSslCertificate>
#include <QString>

class AppSettings;

class TlsTrust {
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
    static int install(const AppSettings &settings);
};
