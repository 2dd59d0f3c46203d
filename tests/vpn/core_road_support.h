#pragma once

// The real half of a boost on loopback, shared by the engine's and the home's
// end-to-end tests and the connect benchmark:
//  - NodeCore: the node's own v2ray (a VMess inbound on 127.0.0.1 and a direct
//    outbound), ended with the object;
//  - LoopbackNode: that core and the node's authentication endpoint, whose
//    core configuration sends the "proxy" outbound to it and asks for a free
//    local inbound port;
//  - HelloTarget: a plain HTTP target answering "through the node" on /hello;
//  - RealProgram: the program's side of "proxy_channel" with the real proxy
//    plug-in, the real core library and the desktop's proxy settings in
//    memory, installed as the process-wide proxy client for its lifetime.

#include "engine/engine.h"
#include "fakes/fake_https_server.h"
#include "fakes/fake_node.h"
#include "proxy_fakes.h"
#include "proxy_plugin/lib_xray.h"
#include "proxy_plugin/proxy_plugin.h"
#include "proxy_plugin/proxy_runtime.h"
#include "proxy_test_support.h"
#include "vpn/proxy_channel_client.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace core_road {

// The v2ray on the PATH, or "" when none is installed.
inline QString v2rayBinary()
{
    return QStandardPaths::findExecutable(QStringLiteral("v2ray"));
}

// The node's own proxy core: a VMess inbound for `userId` on 127.0.0.1:port
// and a direct outbound, its access log in `folder`. Ends with the object.
class NodeCore {
public:
    using Json = nlohmann::ordered_json;

    NodeCore(const QString &folder, int port, const QString &userId) : _accessLog(folder + "/node-access.log")
    {
        const Json config = {
            {"log", {{"loglevel", "warning"}, {"access", _accessLog.toStdString()}}},
            {"inbounds",
             Json::array(
                 {{{"tag", "vmessIn"},
                   {"listen", "127.0.0.1"},
                   {"port", port},
                   {"protocol", "vmess"},
                   {"settings", {{"clients", Json::array({{{"id", userId.toStdString()}, {"alterId", 0}}})}}}}})},
            {"outbounds", Json::array({{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}}})}};
        const QString path = folder + "/node.json";
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(config.dump()));
        file.close();
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.setStandardOutputFile(QProcess::nullDevice());
        _process.start(v2rayBinary(), {QStringLiteral("-config"), path});
    }
    ~NodeCore()
    {
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }
    NodeCore(const NodeCore &) = delete;
    NodeCore &operator=(const NodeCore &) = delete;

    bool started() { return _process.waitForStarted(5000); }
    QByteArray accessLog() const
    {
        QFile file(_accessLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString _accessLog;
    QProcess _process;
};

// The node: its core on a free loopback port and its authentication endpoint
// handing out a client configuration whose "proxy" outbound reaches that core
// and whose "socksIn" inbound asks for a free loopback port.
class LoopbackNode {
public:
    explicit LoopbackNode(const QString &folder)
        : port(proxy_test::FreeLoopbackPort()), userId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
          core(folder, port, userId)
    {
        endpoint.setPort(QString::number(port));
        FakeNode::Json config = FakeNode::coreConfig(QStringLiteral("127.0.0.1"), port, userId);
        // A local inbound port of this process's own, so that boosts of test
        // programs running side by side do not meet on one port.
        config["inbounds"][0]["port"] = proxy_test::FreeLoopbackPort();
        endpoint.setCoreConfig(config);
    }

    // The core runs and the endpoint listens; `accepts` waits (up to 10 s of
    // real time) until the core takes connections.
    template<typename Wait>
    bool start(Wait accepts)
    {
        if (!core.started())
            return false;
        const int corePort = port;
        if (!accepts([corePort] { return proxy_test::Accepts(corePort); }))
            return false;
        return endpoint.start();
    }

    const int port;
    const QString userId;
    NodeCore core;
    FakeNode endpoint;
};

// The target behind the node: GET /hello answers "through the node".
class HelloTarget {
public:
    HelloTarget()
    {
        _server.on(QStringLiteral("/hello"), [](const FakeRequest &) {
            FakeReply reply = FakeReply::json("through the node");
            reply.contentType = "text/plain";
            return reply;
        });
    }
    bool start() { return _server.start(); }
    int port() const { return _server.port(); }

private:
    FakeHttpsServer _server{FakeHttpsServer::Scheme::Http};
};

// The program: the real plug-in and core library (from `coreLibraryDir`), its
// data in `folder`, the proxy settings in memory, and the library's proxy
// client on its messenger (`client`). At its end the client is closed before
// the engine goes, and the core is stopped.
class RealProgram {
public:
    RealProgram(const QString &folder, const QString &coreLibraryDir)
    {
        const std::string dataDir = (folder + QStringLiteral("/data")).toStdString();
        proxy_plugin::CorePaths paths{[dataDir] { return dataDir; }, coreLibraryDir,
                                      folder + QStringLiteral("/app_assets")};
        auto systemProxy = std::make_unique<proxy_test::FakeSystemProxy>();
        settings = systemProxy.get();
        runtime = std::make_unique<proxy_plugin::ProxyRuntime>(std::make_unique<proxy_plugin::LibXray>(coreLibraryDir),
                                                               std::move(systemProxy), paths);
        engine = std::make_unique<vrel::engine::Engine>(vrel::engine::EngineProject(folder), nullptr);
        auto *plugin = new proxy_plugin::ProxyPlugin(engine->registrarForPlugin("ProxyPlugin"), *runtime);
        plugin->setParent(engine.get());
        plugin->initialized().waitForFinished();
        client = std::make_unique<ProxyChannelClient>(engine->appMessenger());
    }
    ~RealProgram()
    {
        client->end();
        engine.reset();
        runtime->globalCleanup();
    }
    RealProgram(const RealProgram &) = delete;
    RealProgram &operator=(const RealProgram &) = delete;

    // The port the running core listens on (0: none) and its process id.
    int corePort() const { return runtime->controller().currentPort(); }
    int64_t corePid() const { return runtime->controller().corePid(); }
    // Where the desktop's proxy points now.
    vrel::platform::SystemProxyTarget systemProxy() const
    {
        vrel::platform::SystemProxyTarget target;
        settings->current(target);
        return target;
    }
    bool systemProxyRestored() const { return settings->settings() == proxy_test::FakeSystemProxy::userSettings(); }

    proxy_test::FakeSystemProxy *settings = nullptr;
    std::unique_ptr<proxy_plugin::ProxyRuntime> runtime;
    std::unique_ptr<vrel::engine::Engine> engine;
    std::unique_ptr<ProxyChannelClient> client;
};

} // namespace core_road
