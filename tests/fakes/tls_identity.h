#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// A certificate authority and a server certificate it signed for 127.0.0.1
// and localhost: the TLS side of the local fakes (made per test process) and
// of the demo service (kept in its data folder).
struct TlsIdentity {
    QSslCertificate authority;
    QSslCertificate server;
    QSslKey serverKey;

    // A fresh authority and server certificate, valid from an hour ago for
    // `validDays` days.
    static TlsIdentity make(const QString &authorityName, int validDays);

    // The files of an identity kept in a folder: the authority's certificate
    // (what clients trust), the server's certificate and its key.
    static inline const QString kAuthorityFile = QStringLiteral("authority.pem");
    static inline const QString kServerFile = QStringLiteral("server.pem");
    static inline const QString kServerKeyFile = QStringLiteral("server-key.pem");

    // Writes the three files into `folder` (created when missing; the key
    // readable by its owner only). False with the reason in `error`.
    bool save(const QString &folder, QString *error = nullptr) const;
    // Reads them back; nothing when a file is missing or unreadable (the
    // reason in `error`).
    static std::optional<TlsIdentity> load(const QString &folder, QString *error = nullptr);

    // Whether both certificates are valid now.
    bool isCurrent() const;
};
