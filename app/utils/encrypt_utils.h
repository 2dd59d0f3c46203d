#pragma once

// EncryptUtils: the AES-128-CBC/PKCS7 routines of the encrypted service
// envelope and of the stored login token. The key text must be exactly 16
// bytes of UTF-8; the same bytes serve as the IV. Ciphertext travels as
// standard base64 with padding, read strictly (any stray character, missing
// padding or misplaced "=" is a failure).
//
// The try* forms give nullopt on failure after writing the error line
// "[EncryptUtils] 加密失败: " / "[EncryptUtils] 解密失败: " through Log::e.

#include <QString>

#include <optional>

class EncryptUtils {
public:
    // The 16-character envelope key of a timestamp text; empty when the text
    // has fewer than 16 characters.
    static QString creatEncryptKey(const QString &timestamp);

    static std::optional<QString> tryEncryptData(const QString &plainText, const QString &key);
    // The ciphertext, or `plainText` unchanged when encryption fails.
    static QString encryptData(const QString &plainText, const QString &key);

    static std::optional<QString> tryDecryptData(const QString &base64CipherText, const QString &key);
    // The plain text, or the empty text when decryption fails.
    static QString decryptData(const QString &base64CipherText, const QString &key);
};
