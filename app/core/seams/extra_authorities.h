#pragma once

// ExtraAuthorities: the certificate authorities the client trusts beside the
// system's (the setting "tls.extraCaFile"), as the embedded browser asks for
// them when its engine refused a certificate. None: no extra authority.

#include <QList>
#include <QSslCertificate>

class ExtraAuthorities {
public:
    virtual ~ExtraAuthorities() = default;
    virtual QList<QSslCertificate> extraAuthorities() const = 0;
};
