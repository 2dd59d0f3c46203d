#pragma once

// DeveloperToolsSources: what the developer tools read of the rest of the
// client, handed over by the composition root (found in the registry; the
// screens take the fallbacks below without it).
//  - probeNode: the program's ICMP probe of one node (none: no samples);
//  - liveConfig: the proxy-core configuration of the boost engine's live
//    connection record (none: no record, or no configuration);
//  - probes: background node probing, whose summary the debug page follows;
//  - proxy: the proxy channel that the proxy test page drives;
//  - nodeList: the node timing's IPv4 addresses in their order (the
//    settings' list without it);
//  - watchProxyStatus: follows the proxy's status events beside the boost
//    engine until the context object goes (none: the proxy test page shows
//    no events).
// Main thread only.

#include "utils/native/node_probe_sample.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

class NodeProbeService;
class ProxyChannelClient;

struct DeveloperToolsSources {
    using Samples = std::optional<std::vector<NodeProbeSample>>;

    std::function<QCoro::Task<Samples>(QString nodeIp)> probeNode;
    std::function<std::optional<nlohmann::ordered_json>()> liveConfig;
    QPointer<NodeProbeService> probes;
    ProxyChannelClient *proxy = nullptr;
    std::function<QStringList()> nodeList;
    std::function<void(QObject *context, std::function<void(const QVariantMap &event)> listener)> watchProxyStatus;
};

namespace developer_tools {

// The mask that replaces every credential of a shown configuration.
inline const QString kMask = QStringLiteral("***");

// A copy of a proxy-core configuration with its credentials masked: every
// "id", "password", "user", "username", "pass", "privateKey", "preSharedKey",
// "seed", "auth" and "token" member inside "outbounds", and every
// "password", "privateKey" and "preSharedKey" member elsewhere.
nlohmann::ordered_json maskCoreConfig(const nlohmann::ordered_json &config);

// The configuration as the debug page shows it: masked, indented by two
// spaces; "null" without one.
QString shownCoreConfig(const std::optional<nlohmann::ordered_json> &config);

} // namespace developer_tools
