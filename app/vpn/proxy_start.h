#pragma once

// ProxyStartRequest: what the boost engine asks the program to start the core
// with ("connectProxy" on "proxy_channel"), the 22 entries the program gets,
// each as it goes on the wire. The program reads "config", "inboundsPort"
// and "address"; the rest it carries unread. The proxy channel client alone
// turns it into the channel's map (ProxyChannelClient::encode).
//
// logText(): the request as the engine's log line shows it, a JSON object in
// the order of the wire: "config" as "****", the login token, the node token
// and the salt masked (vrel::maskSecret), "beatTime" as its decimal text.
//
// ProxyStartAnswer: what the program answers a start: the port the started
// core listens on ({port: 1-65535}), nothing when it started none (a null
// answer: the outcome comes on the status stream), or why the answer could
// not be read (a map without a port, a port out of range, another kind).

#include <QString>

#include <optional>

struct ProxyStartRequest {
    // The proxy-core configuration document as JSON text ("" when none).
    QString config;
    // The login token of the current user.
    QString token;
    // The business configuration's heartbeat period as received (null: none).
    std::optional<double> beatTime;
    QString beatUrl;
    QString closeUrl;
    QString startUrl;
    QString boostLogUrl;
    // The local port chosen for the "socksIn" inbound, in decimal ("" when
    // none was chosen).
    QString inboundsPort;
    // The proxy mode of the current user in decimal: "1" global, "2" smart.
    QString model;
    // The node's address and its port text.
    QString address;
    QString port;
    QString tunnel;
    QString serial;
    // The JSON text of the device's boost report information.
    QString boostReportInfo;
    QString userId;
    QString uuid;
    QString clientCloseUrl;
    // The node token and salt the node authentication remembered.
    QString xToken;
    QString salt;
    QString clientVer;
    QString nodeId;
    bool isBlackList = true;

    QString logText() const;

    bool operator==(const ProxyStartRequest &) const = default;
};

struct ProxyStartAnswer {
    // The port the started core listens on.
    std::optional<int> port;
    // Why the answer could not be read ("" when it could).
    QString error;

    static ProxyStartAnswer listening(int port) { return {port, QString()}; }
    static ProxyStartAnswer none() { return {}; }
    static ProxyStartAnswer unreadable(QString why) { return {std::nullopt, std::move(why)}; }

    bool operator==(const ProxyStartAnswer &) const = default;
};
