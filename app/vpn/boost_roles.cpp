#include "vpn/boost_roles.h"

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "extension/string_extension.h"

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

nlohmann::ordered_json boostLineFields(const RouteInfo &line)
{
    using Json = nlohmann::ordered_json;
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    const qint64 mode = user != nullptr ? user->selectModel() : 2;
    Json fields = Json::object();
    fields["mode"] = mode == 1 ? "global" : "smart";
    fields["line"] = line.id ? Json(*line.id) : Json(nullptr);
    fields["line_name"] = line.name ? Json(utf8(*line.name)) : Json(nullptr);
    fields["ip"] = line.ip ? Json(utf8(desensitizeIp(*line.ip))) : Json(nullptr);
    return fields;
}
