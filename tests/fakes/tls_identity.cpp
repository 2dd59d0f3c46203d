/*
 * Creates an EC P-256 authority and a server certificate signed by it through OpenSSL, and
 * converts each of them to Qt types through in-memory PEM. The deleters below wrap the OpenSSL
 * objects, so a throw partway through still frees the keys and certificates already made. save()
 * and load() move the three PEM files through a folder, and isCurrent() checks both certificates'
 * dates.
 */
#include "fakes/tls_identity.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509 *c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// The context is freed whether or not generation worked. The && chain stops at the first failing
// step, and any failure throws.
KeyPtr makeKey()
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY *key = nullptr;
    const bool made = ctx != nullptr && EVP_PKEY_keygen_init(ctx) > 0 &&
                      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1) > 0 &&
                      EVP_PKEY_keygen(ctx, &key) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!made)
        throw std::runtime_error("TLS key generation failed");
    return KeyPtr(key);
}

// The context names both issuer and subject, which the extension string parser may need.
// X509_add_ext stores a copy, so the parsed extension is freed here.
void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        throw std::runtime_error("TLS certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Without an issuer the certificate is self-signed: its issuer name is its own subject, and it is
// signed with its own key.
CertPtr makeCertificate(EVP_PKEY *key, const QByteArray &commonName, X509 *issuer, EVP_PKEY *issuerKey, long serial,
                        int validDays, bool authority)
{
    CertPtr cert(X509_new());
    // Version fields count from zero, so 2 here means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour back lets a clock that runs slightly behind still accept it. For example,
    // validDays 7 puts notAfter 604800 seconds after now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(validDays) * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(commonName.constData()),
                               static_cast<int>(commonName.size()), -1, 0);
    X509 *signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
        throw std::runtime_error("TLS certificate signing failed");
    return cert;
}

// The BIO's bytes are copied before the BIO is freed, because data points into it. This function
// takes ownership of bio.
QByteArray memoryText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    QByteArray text(data, static_cast<int>(size));
    BIO_free(bio);
    return text;
}

QSslCertificate toQt(X509 *cert)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return QSslCertificate(memoryText(bio), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    // The key is written as unencrypted PEM, and QSslKey is told it is an EC key.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(memoryText(bio), QSsl::Ec, QSsl::Pem);
}

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions, QString *error)
{
    // QSaveFile replaces the target only on commit, so a failed write leaves any earlier file in
    // place. The permissions are set before the commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.setPermissions(permissions) || !file.commit()) {
        if (error != nullptr)
            *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error != nullptr)
            *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

TlsIdentity TlsIdentity::make(const QString &authorityName, int validDays)
{
    KeyPtr caKey = makeKey();
    // The authority gets serial 1 and the server gets serial 2 with common name localhost. Both
    // share validDays.
    CertPtr ca = makeCertificate(caKey.get(), authorityName.toUtf8(), nullptr, nullptr, 1, validDays, true);
    KeyPtr serverKey = makeKey();
    CertPtr server = makeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2, validDays, false);
    return TlsIdentity{toQt(ca.get()), toQt(server.get()), toQt(serverKey.get())};
}

bool TlsIdentity::save(const QString &folder, QString *error) const
{
    if (!QDir().mkpath(folder)) {
        if (error != nullptr)
            *error = folder + QStringLiteral(": cannot be created");
        return false;
    }
    const QDir dir(folder);
    const auto readable =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const auto secret = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The key is written first. The && stops at the first failure, so files written before it stay
    // behind.
    return writeFile(dir.filePath(kServerKeyFile), serverKey.toPem(), secret, error) &&
           writeFile(dir.filePath(kServerFile), server.toPem(), readable, error) &&
           writeFile(dir.filePath(kAuthorityFile), authority.toPem(), readable, error);
}

std::optional<TlsIdentity> TlsIdentity::load(const QString &folder, QString *error)
{
    const QDir dir(folder);
    // Each file is read only if the one before it was read, so error holds the reason of the first
    // file that failed.
    auto authorityPem = readFile(dir.filePath(kAuthorityFile), error);
    auto serverPem = authorityPem ? readFile(dir.filePath(kServerFile), error) : std::nullopt;
    auto keyPem = serverPem ? readFile(dir.filePath(kServerKeyFile), error) : std::nullopt;
    if (!keyPem)
        return std::nullopt;
    TlsIdentity identity{QSslCertificate(*authorityPem, QSsl::Pem), QSslCertificate(*serverPem, QSsl::Pem),
                         QSslKey(*keyPem, QSsl::Ec, QSsl::Pem)};
    // A file that opens but is not PEM gives a null object, which is caught here rather than by
    // readFile.
    if (identity.authority.isNull() || identity.server.isNull() || identity.serverKey.isNull()) {
        if (error != nullptr)
            *error = folder + QStringLiteral(": the certificates or the key are not readable PEM");
        return std::nullopt;
    }
    return identity;
}

bool TlsIdentity::isCurrent() const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QSslCertificate *cert : {&authority, &server}) {
        // A certificate not yet effective, or one whose expiry is at or before now, makes the
        // whole identity not current.
        if (cert->isNull() || cert->effectiveDate() > now || cert->expiryDate() <= now)
            return false;
    }
    return true;
}
