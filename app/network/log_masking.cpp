/*
 * Returns a masked copy of a JSON value by walking it recursively. Arrays and objects are rebuilt
 * item by item. An upload-credential key's value becomes "****", and a credential-named key's
 * value (or "code" when asked) goes through maskSecret. Every other value is recursed into or
 * copied.
 */
#include "network/log_masking.h"

#include "utils/mask.h"

#include <QString>

namespace vrel {

namespace {

// The suffix test is case-insensitive, so "accessToken", "SALT" and "passwordSalt" all match.
bool endsWithCredentialWord(const std::string &key)
{
    const QString lower = QString::fromStdString(key).toLower();
    return lower.endsWith(QStringLiteral("token")) || lower.endsWith(QStringLiteral("salt"));
}

// An upload grant's signed address and headers, and the upload tokens an
// application carries, work as credentials too.
bool isUploadCredential(const std::string &key)
{
    return key == "uploadUrl" || key == "headers" || key == "attachments";
}

} // namespace

nlohmann::ordered_json maskBodyForLog(const nlohmann::ordered_json &value, bool maskCodeKeys)
{
    using Json = nlohmann::ordered_json;
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &item : value)
            out.push_back(maskBodyForLog(item, maskCodeKeys));
        return out;
    }
    // Strings, numbers, booleans and null come back as they are; only the key that holds a value
    // decides whether it is masked.
    if (!value.is_object())
        return value;
    Json out = Json::object();
    for (const auto &[key, item] : value.items()) {
        // A matched key's whole value is replaced, even when it is an object or array, so nothing
        // beneath it is walked.
        if (isUploadCredential(key))
            out[key] = "****";
        else if (endsWithCredentialWord(key) || (maskCodeKeys && key == "code"))
            out[key] = maskSecret(item).toStdString();
        else
            out[key] = maskBodyForLog(item, maskCodeKeys);
    }
    return out;
}

} // namespace vrel
