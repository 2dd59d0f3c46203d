#include "vpn/proxy_start.h"

#include "utils/mask.h"

#include <QVariant>

#include <nlohmann/json.hpp>

namespace {

std::string text(const QString &value)
{
    return value.toStdString();
}

std::string masked(const QString &secret)
{
    return text(vrel::maskSecret(secret));
}

} // namespace

QString ProxyStartRequest::logText() const
{
    nlohmann::ordered_json shown = nlohmann::ordered_json::object();
    shown["config"] = "****";
    shown["token"] = masked(token);
    // The period as its text: "60", "30.5".
    shown["beatTime"] = beatTime ? nlohmann::ordered_json(text(QVariant(*beatTime).toString())) : nullptr;
    shown["beatUrl"] = text(beatUrl);
    shown["closeUrl"] = text(closeUrl);
    shown["startUrl"] = text(startUrl);
    shown["boostLogUrl"] = text(boostLogUrl);
    shown["inboundsPort"] = text(inboundsPort);
    shown["model"] = text(model);
    shown["address"] = text(address);
    shown["port"] = text(port);
    shown["tunnel"] = text(tunnel);
    shown["serial"] = text(serial);
    shown["boostReportInfo"] = text(boostReportInfo);
    shown["userId"] = text(userId);
    shown["uuid"] = text(uuid);
    shown["clientCloseUrl"] = text(clientCloseUrl);
    shown["xToken"] = masked(xToken);
    shown["salt"] = masked(salt);
    shown["clientVer"] = text(clientVer);
    shown["nodeId"] = text(nodeId);
    shown["isBlackList"] = isBlackList;
    return QString::fromStdString(shown.dump());
}
