#pragma once

// DemoNode: the demo service's proxy node. Two parts on 127.0.0.1:
//  - the node's authentication endpoint (FakeNode, with the demo service's TLS
//    identity), whose core configuration sends the "proxy" outbound to
//  - a real proxy core (`v2ray` from the PATH) with a VMess inbound for one
//    user, made afresh at every start, and a direct outbound. Its
//    configuration is written to <folder>/v2ray-node.json; the core ends with
//    the DemoNode (and with the demo service's process, should that die).
// Without a `v2ray` the endpoint still answers, and a client's proxy outbound
// finds nobody listening.

#include "fakes/fake_node.h"

#include <QProcess>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

class DemoNode {
public:
    using Json = nlohmann::ordered_json;

    DemoNode(const TlsIdentity &identity, QString folder);
    ~DemoNode();
    DemoNode(const DemoNode &) = delete;
    DemoNode &operator=(const DemoNode &) = delete;

    // Listens and starts the core. False with the reason in `error` when the
    // endpoint cannot listen; a core that cannot start is a warning.
    bool start(QString *error);
    void stop();

    // The node candidate of a business configuration: {"address", "port",
    // "requestPort", "requestToken", "requestSalt", "directLine"}.
    Json candidate() const { return _endpoint.candidate(); }
    FakeNode &endpoint() { return _endpoint; }
    // Whether the proxy core is running.
    bool coreRunning() const;

private:
    bool _startCore(quint16 port, const QString &userId);

    FakeNode _endpoint;
    QString _folder;
    std::unique_ptr<QProcess> _core;
};
