/*
 * Implements EncryptUtils on OpenSSL's EVP interface with AES-128-CBC and its default PKCS7
 * padding. Encryption takes the UTF-8 bytes of the text through runCipher and returns base64.
 * Decryption checks the key, decodes the base64 strictly, checks for whole blocks, deciphers, and
 * then requires valid UTF-8. Every failure on either path is thrown as an exception inside the
 * helpers and caught in the try* methods, which log it and return nullopt.
 */
#include "utils/encrypt_utils.h"

#include "utils/encrypt_key.h"
#include "utils/log.h"

#include <QByteArray>
#include <QStringDecoder>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kKeyBytes = 16;

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Takes the earliest queued OpenSSL error and clears the rest of the queue, so a later failure is
// not described by an older code; with no queued error only the step name is returned.
std::string openSslError(const char *step)
{
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return step;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return std::string(step) + ": " + text;
}

QByteArray checkedKey(const QString &key)
{
    // The length is counted in UTF-8 bytes, not characters: sixteen characters that include one
    // "ä" make seventeen bytes and are refused.
    QByteArray bytes = key.toUtf8();
    if (bytes.size() != kKeyBytes)
        throw std::invalid_argument("key must be 16 bytes, got " + std::to_string(bytes.size()));
    return bytes;
}

QByteArray runCipher(const QByteArray &input, const QByteArray &key, bool encrypt)
{
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw std::runtime_error(openSslError("EVP_CIPHER_CTX_new"));
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    // The same key bytes are passed both as the key and as the IV.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, keyBytes, keyBytes, encrypt ? 1 : 0) != 1)
        throw std::runtime_error(openSslError("cipher init"));
    // Encryption can add up to one whole block of padding, so the buffer holds the input plus 16
    // bytes; the truncate below keeps only what OpenSSL actually wrote.
    QByteArray output(input.size() + kKeyBytes, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    if (EVP_CipherUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
                         static_cast<int>(input.size())) != 1)
        throw std::runtime_error(openSslError("cipher update"));
    // When decrypting, a failing final step means the padding did not check out, and a wrong key
    // fails the same way, so one fixed message covers both.
    if (EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) != 1)
        throw std::runtime_error(encrypt ? openSslError("cipher final") : std::string("bad padding or wrong key"));
    output.truncate(written + finalWritten);
    return output;
}

bool isBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard alphabet, padded to a multiple of four, "=" only at the end.
QByteArray strictBase64Decode(const QString &text)
{
    QByteArray ascii = text.toUtf8();
    if (ascii.isEmpty() || ascii.size() % 4 != 0)
        throw std::invalid_argument("invalid base64: length " + std::to_string(ascii.size()));
    qsizetype padding = 0;
    // Counts at most two trailing "=" characters; any other "=" is then caught by the character
    // check, e.g. "QQ=A" fails at index 2.
    while (padding < 2 && ascii.endsWith(QByteArray(padding + 1, '=')))
        ++padding;
    for (qsizetype i = 0; i < ascii.size() - padding; ++i) {
        if (!isBase64Char(ascii.at(i)))
            throw std::invalid_argument("invalid base64 character at " + std::to_string(i));
    }
    auto result =
        QByteArray::fromBase64Encoding(ascii, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        throw std::invalid_argument("invalid base64");
    return result.decoded;
}

QString strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw std::invalid_argument("decrypted bytes are not UTF-8");
    return text;
}

QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

// Example: the timestamp "ABCDEFGHIJKLMNOP" gives the key "LCOHAJENGPBKDMIF"; characters past the
// sixteenth are not used.
QString EncryptUtils::creatEncryptKey(const QString &timestamp)
{
    return vrel::envelopeKeyFromTimestamp(timestamp);
}

std::optional<QString> EncryptUtils::tryEncryptData(const QString &plainText, const QString &key)
{
    try {
        QByteArray cipher = runCipher(plainText.toUtf8(), checkedKey(key), true);
        return QString::fromLatin1(cipher.toBase64());
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[EncryptUtils] 加密失败: ") + errorText(e));
        return std::nullopt;
    }
}

QString EncryptUtils::encryptData(const QString &plainText, const QString &key)
{
    return tryEncryptData(plainText, key).value_or(plainText);
}

std::optional<QString> EncryptUtils::tryDecryptData(const QString &base64CipherText, const QString &key)
{
    try {
        QByteArray keyBytes = checkedKey(key);
        QByteArray cipher = strictBase64Decode(base64CipherText);
        // CBC ciphertext with padding is a multiple of 16 bytes; checking this first gives its own
        // error text rather than a failure inside the cipher.
        if (cipher.size() % kKeyBytes != 0)
            throw std::invalid_argument("ciphertext is not a whole number of blocks");
        return strictUtf8(runCipher(cipher, keyBytes, false));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[EncryptUtils] 解密失败: ") + errorText(e));
        return std::nullopt;
    }
}

QString EncryptUtils::decryptData(const QString &base64CipherText, const QString &key)
{
    return tryDecryptData(base64CipherText, key).value_or(QString());
}
