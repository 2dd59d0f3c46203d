/*
 * Parses, serialises and validates an emergency {api, h5} pair. tryParse accepts any object with
 * two string members; isUsable then requires both to be bare https origins by way of
 * isHttpsOrigin.
 */
#include "network/service_domain_group.h"

#include <QUrl>

using Json = nlohmann::ordered_json;

std::optional<ServiceDomainGroup> ServiceDomainGroup::tryParse(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    auto api = value.find("api");
    auto h5 = value.find("h5");
    if (api == value.end() || h5 == value.end() || !api->is_string() || !h5->is_string())
        return std::nullopt;
    return ServiceDomainGroup{QString::fromStdString(api->get<std::string>()).trimmed(),
                              QString::fromStdString(h5->get<std::string>()).trimmed()};
}

Json ServiceDomainGroup::toJson() const
{
    return Json{{"api", api.toStdString()}, {"h5", h5.toStdString()}};
}

bool ServiceDomainGroup::isHttpsOrigin(const QString &origin)
{
    const QUrl url(origin, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

bool ServiceDomainGroup::isUsable(QString *why) const
{
    // The reason is written only when the caller passed a place for it; the result is false either
    // way.
    auto refuse = [why](const QString &text) {
        if (why != nullptr)
            *why = text;
        return false;
    };
    if (!isHttpsOrigin(api))
        return refuse(QStringLiteral("api 不是 HTTPS 源: ") + api);
    if (!isHttpsOrigin(h5))
        return refuse(QStringLiteral("h5 不是 HTTPS 源: ") + h5);
    return true;
}
