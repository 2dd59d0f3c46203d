/*
 * Builds the log form of a start request as a one-line JSON object whose keys follow the wire
 * order. config is written as a fixed placeholder, and the token, node token and salt go through
 * maskSecret; every other text is written as it is.
 */
#include "vpn/proxy_start.h"

#include "utils/mask.h"

#include <QVariant>

#include <nlohmann/json.hpp>

namespace {

std::string plain(const QString &value)
{
    return value.toStdString();
}

std::string masked(const QString &secret)
{
    return plain(vrel::maskSecret(secret));
}

} // namespace

QString ProxyStartRequest::logText() const
{
    // ordered_json keeps insertion order, so the keys appear in the order assigned below.
    nlohmann::ordered_json shown = nlohmann::ordered_json::object();
    shown["config"] = "****";
    shown["token"] = masked(token);
    // The period as its text: "60", "30.5".
    shown["beatTime"] = beatTime ? nlohmann::ordered_json(plain(QVariant(*beatTime).toString())) : nullptr;
    shown["beatUrl"] = plain(beatUrl);
    shown["closeUrl"] = plain(closeUrl);
    shown["startUrl"] = plain(startUrl);
    shown["boostLogUrl"] = plain(boostLogUrl);
    shown["inboundsPort"] = plain(inboundsPort);
    shown["model"] = plain(model);
    shown["address"] = plain(address);
    shown["port"] = plain(port);
    shown["tunnel"] = plain(tunnel);
    shown["serial"] = plain(serial);
    shown["boostReportInfo"] = plain(boostReportInfo);
    shown["userId"] = plain(userId);
    shown["uuid"] = plain(uuid);
    shown["clientCloseUrl"] = plain(clientCloseUrl);
    shown["xToken"] = masked(xToken);
    shown["salt"] = masked(salt);
    shown["clientVer"] = plain(clientVer);
    shown["nodeId"] = plain(nodeId);
    // isBlackList stays a JSON boolean, while every other entry is a string or null.
    shown["isBlackList"] = isBlackList;
    // dump() without an indent gives the whole object on one line.
    return QString::fromStdString(shown.dump());
}
