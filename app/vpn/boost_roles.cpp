/*
 * Builds the mode, line, line-name and masked-ip fields that each boost event begins with. The
 * mode is read from the registered user session.
 */
#include "vpn/boost_roles.h"

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "extension/string_extension.h"

nlohmann::ordered_json boostLineFields(const RouteInfo &line)
{
    using Json = nlohmann::ordered_json;
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    // With no user session registered the mode is 2, which gives "smart". Only mode 1 gives
    // "global".
    const qint64 mode = user != nullptr ? user->selectModel() : 2;
    Json fields = Json::object();
    fields["mode"] = mode == 1 ? "global" : "smart";
    fields["line"] = line.id ? Json(*line.id) : Json(nullptr);
    fields["line_name"] = line.name ? Json(line.name->toStdString()) : Json(nullptr);
    fields["ip"] = line.ip ? Json(desensitizeIp(*line.ip).toStdString()) : Json(nullptr);
    return fields;
}
