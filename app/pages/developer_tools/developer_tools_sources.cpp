/*
 * Masks credentials in proxy-core configurations for display by walking a copy of the JSON
 * recursively and replacing secret scalar members with kMask.
 */
#include "pages/developer_tools/developer_tools_sources.h"

#include <QSet>

using Json = nlohmann::ordered_json;

namespace developer_tools {

namespace {

// Applies to every member below an "outbounds" key; kSecrets applies everywhere else.
const QSet<QString> kOutboundSecrets{
    QStringLiteral("id"),   QStringLiteral("password"),   QStringLiteral("user"),         QStringLiteral("username"),
    QStringLiteral("pass"), QStringLiteral("privateKey"), QStringLiteral("preSharedKey"), QStringLiteral("seed"),
    QStringLiteral("auth"), QStringLiteral("token")};
const QSet<QString> kSecrets{QStringLiteral("password"), QStringLiteral("privateKey"), QStringLiteral("preSharedKey")};

void maskIn(Json &value, bool inOutbounds)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            const bool secret = inOutbounds ? kOutboundSecrets.contains(key) : kSecrets.contains(key);
            // Objects and arrays under a secret name are searched further instead of replaced, and
            // a null stays null: {"password":null} is left as it is.
            if (secret && !it->is_object() && !it->is_array() && !it->is_null()) {
                *it = kMask.toStdString();
                continue;
            }
            // Once an "outbounds" key is passed, the flag stays on for its whole subtree, and
            // arrays pass it down unchanged.
            maskIn(*it, inOutbounds || key == QLatin1String("outbounds"));
        }
    } else if (value.is_array()) {
        for (Json &element : value)
            maskIn(element, inOutbounds);
    }
}

} // namespace

Json maskCoreConfig(const Json &config)
{
    Json copy = config;
    maskIn(copy, false);
    return copy;
}

QString shownCoreConfig(const std::optional<Json> &config)
{
    // A missing configuration and a JSON null both show as "null".
    if (!config || config->is_null())
        return QStringLiteral("null");
    return QString::fromStdString(maskCoreConfig(*config).dump(2));
}

} // namespace developer_tools
