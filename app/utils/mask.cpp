/*
 * Masks credentials for log lines: a 9-character text shows its first and last four characters
 * around "****", so one character is hidden, while an 8-character text shows "****" only.
 */
#include "utils/mask.h"

namespace vrel {

QString maskSecret(const QString &secret)
{
    static const QString stars = QStringLiteral("****");
    if (secret.size() < 9)
        return stars;
    return secret.left(4) + stars + secret.right(4);
}

QString maskSecret(const nlohmann::ordered_json &value)
{
    if (!value.is_string())
        return QStringLiteral("****");
    return maskSecret(QString::fromStdString(value.get_ref<const std::string &>()));
}

} // namespace vrel
