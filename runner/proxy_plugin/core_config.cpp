#include "core_config.h"

#include <QHostAddress>
#include <QString>

#include <nlohmann/json.hpp>

namespace proxy_plugin {

namespace {

bool ListensOnLoopbackOnly(const nlohmann::ordered_json &inbound)
{
    auto listen = inbound.find("listen");
    if (listen == inbound.end() || !listen->is_string())
        return false;
    const std::string &address = listen->get_ref<const std::string &>();
    // A local socket path is not reachable from the network either.
    if (!address.empty() && (address.front() == '/' || address.front() == '@'))
        return true;
    QHostAddress host;
    return host.setAddress(QString::fromStdString(address)) && host.isLoopback();
}

} // namespace

std::string PrepareCoreConfig(const std::string &config, int port)
{
    // Parsing does not throw and allows comments; bad JSON becomes a discarded value that fails
    // the object check.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(config, nullptr, false, true);
    if (!doc.is_object())
        return config;
    auto inbounds = doc.find("inbounds");
    if (inbounds == doc.end() || !inbounds->is_array())
        return config;
    bool portPlaced = false;
    for (auto &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        if (!ListensOnLoopbackOnly(inbound))
            inbound["listen"] = "127.0.0.1";
        auto tag = inbound.find("tag");
        if (!portPlaced && tag != inbound.end() && *tag == "socksIn") {
            inbound["port"] = port;
            portPlaced = true;
        }
    }
    // Invalid UTF-8 in strings is replaced instead of making the dump throw.
    return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace proxy_plugin
