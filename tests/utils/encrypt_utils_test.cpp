/*
 * Checks how EncryptUtils derives keys, encrypts and decrypts, using a fixed test vector and round
 * trips. It shows that every failure gives no value from the try forms, a fallback from the plain
 * forms and one error line per call. It also checks vrel::maskSecret on strings and on JSON
 * values. Key derivation, the ciphertext and masking are all pinned by exact expected strings, so
 * any change to them fails here first.
 */
#include "utils/encrypt_key.h"
#include "utils/encrypt_utils.h"
#include "utils/mask.h"
#include "utils_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sixteen characters, the length the key derivation reads; the cases below add or remove
// characters around this length.
const QString kTimestamp = QStringLiteral("1700000000123456");

TEST(EncryptUtils, KeyIsTheFixedReorderingOfTheFirstSixteenCharacters)
{
    EXPECT_EQ(EncryptUtils::creatEncryptKey(kTimestamp), QStringLiteral("2050100406710300"));
    // Characters after the sixteenth are ignored, so the 19-character text gives the same key,
    // while the 15-character text next gives an empty key.
    EXPECT_EQ(EncryptUtils::creatEncryptKey(kTimestamp + QStringLiteral("789")), QStringLiteral("2050100406710300"));
    EXPECT_EQ(EncryptUtils::creatEncryptKey(QStringLiteral("170000000012345")), QString());
    // The plain C++ form used by the fake service agrees.
    EXPECT_EQ(vrel::envelopeKeyFromTimestamp(std::string("1700000000123456")), "2050100406710300");
}

TEST(EncryptUtils, MatchesAnIndependentVectorAndRoundTrips)
{
    // openssl enc -aes-128-cbc -K/-iv <hex of the key> -base64
    const QString key = EncryptUtils::creatEncryptKey(kTimestamp);
    const QString plain = QStringLiteral(R"({"code":0,"msg":"成功"})");
    const QString cipher = QStringLiteral("JOQIHTs754eTaWqIE+hs8z8odDDyNjKm53Xh4YHS04I=");
    // Encryption is deterministic for a given key: the same plain text must give exactly this
    // base64 text, and decryption must undo it.
    EXPECT_EQ(EncryptUtils::tryEncryptData(plain, key), cipher);
    EXPECT_EQ(EncryptUtils::tryDecryptData(cipher, key), plain);
    // The empty text, one character, exactly sixteen ASCII bytes and 300 three-byte UTF-8
    // characters cover zero-length input, a block boundary and multi-byte text.
    for (const QString &text :
         {QString(), QStringLiteral("a"), QStringLiteral("0123456789abcdef"), QString(300, QChar(0x4E2D))}) {
        auto c = EncryptUtils::tryEncryptData(text, key);
        ASSERT_TRUE(c.has_value());
        EXPECT_EQ(EncryptUtils::decryptData(*c, key), text);
    }
}

TEST(EncryptUtils, FailuresGiveNoResultAndAnErrorLineEach)
{
    LogCapture log;
    const QString key = EncryptUtils::creatEncryptKey(kTimestamp);
    // A valid ciphertext under the good key, which each case below alters or pairs with a bad key.
    const QString good = *EncryptUtils::tryEncryptData(QStringLiteral("payload"), key);
    struct Case {
        const char *name;
        QString cipher;
        QString key;
    };
    // The key from the short timestamp is empty, the altered base64 cases break the text's form,
    // "not whole blocks" is well-formed base64 whose length is no multiple of the cipher block,
    // and the last key has sixteen characters that are not ASCII.
    const Case cases[] = {
        {"short timestamp key", good, EncryptUtils::creatEncryptKey(QStringLiteral("123"))},
        {"wrong key", good, QStringLiteral("QmWvTplRxnHc7319")},
        {"missing padding", QString(good).remove(QLatin1Char('=')), key},
        {"stray character", good.left(4) + QLatin1Char('*') + good.mid(5), key},
        {"blank inside", good.left(4) + QLatin1Char(' ') + good.mid(4), key},
        {"not whole blocks", QStringLiteral("QUJD"), key},
        {"empty", QString(), key},
        {"non-ascii key", good, QStringLiteral("中中中中中中中中中中中中中中中中")},
    };
    for (const Case &c : cases) {
        log.lines.clear();
        EXPECT_FALSE(EncryptUtils::tryDecryptData(c.cipher, c.key).has_value()) << c.name;
        EXPECT_EQ(EncryptUtils::decryptData(c.cipher, c.key), QString()) << c.name;
        // Two matching lines per case: each of the two calls logs its own failure.
        EXPECT_EQ(log.count(QStringLiteral("[EncryptUtils] 解密失败: ")), 2) << c.name;
    }

    log.lines.clear();
    const QString shortKey = EncryptUtils::creatEncryptKey(QStringLiteral("1700"));
    EXPECT_FALSE(EncryptUtils::tryEncryptData(QStringLiteral("{}"), shortKey).has_value());
    // On failure encryptData returns the plain text unchanged, while tryEncryptData returns no
    // value.
    EXPECT_EQ(EncryptUtils::encryptData(QStringLiteral("{}"), shortKey), QStringLiteral("{}"));
    EXPECT_EQ(log.count(QStringLiteral("[EncryptUtils] 加密失败: ")), 2);
}

TEST(MaskSecret, KeepsFourAndFourFromNineCharactersOn)
{
    struct Case {
        QString in;
        QString out;
    };
    // Eight characters or fewer, the empty text included, are masked completely. From nine on, the
    // first and last four stay: "123456789" keeps "1234" and "6789" and drops the "5".
    const Case cases[] = {
        {QString(), QStringLiteral("****")},
        {QStringLiteral("12345678"), QStringLiteral("****")},
        {QStringLiteral("123456789"), QStringLiteral("1234****6789")},
        {QStringLiteral("eyJhbGciOiJIUzI1NiJ9.payload"), QStringLiteral("eyJh****load")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vrel::maskSecret(c.in), c.out) << c.in.toStdString();
    // A JSON value that is not a string is masked completely whatever its digits; a JSON string is
    // masked like the same QString.
    EXPECT_EQ(vrel::maskSecret(nlohmann::ordered_json(123456789012)), QStringLiteral("****"));
    EXPECT_EQ(vrel::maskSecret(nlohmann::ordered_json("abcdefghij")), QStringLiteral("abcd****ghij"));
}

} // namespace
