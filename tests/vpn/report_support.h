#pragma once

// Helpers of the report tests: a home screen's boost that is connected or not,
// the IP-lookup services of the settings for a scope, and a real v2ray with a
// SOCKS inbound on loopback. Everything installed is put back at the end of
// its scope; the core ends with its object.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "support/async_support.h"
#include "support/test_settings.h"
#include "utils/app_settings.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

// The home screen's boost, registered for the scope.
struct ScopedBoost final : BoostControl {
    bool connected = false;
    ScopedRegistration<BoostControl> registration{static_cast<BoostControl *>(this)};

    explicit ScopedBoost(bool isOn) : connected(isOn) {}
    bool isConnected() const override { return connected; }
    QCoro::Task<> disconnectVpn(bool) override { co_return; }
};

// The two IP-lookup services of the settings, for the scope.
class ScopedLookupSettings {
public:
    ScopedLookupSettings(const QString &first, const QString &second)
    {
        const QString path = _folder.filePath(QStringLiteral("settings.json"));
        writeTestSettings(path,
                          {{"ipCheck.firstUrl", first.toStdString()}, {"ipCheck.secondUrl", second.toStdString()}});
        AppSettings::instance().load(path);
    }
    ~ScopedLookupSettings() { AppSettings::instance().load(AppSettings::settingsFilePath()); }

private:
    QTemporaryDir _folder;
};

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline bool acceptsOn(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// v2ray with a SOCKS inbound "socksIn" on a free loopback port and one
// "direct" outbound; its access log in its folder.
class V2raySocks {
public:
    static bool installed() { return !QStandardPaths::findExecutable(QStringLiteral("v2ray")).isEmpty(); }

    bool start()
    {
        port = freeLoopbackPort();
        if (port == 0 || !_folder.isValid())
            return false;
        const nlohmann::ordered_json config = {
            {"log", {{"access", accessLog().toStdString()}, {"loglevel", "warning"}}},
            {"inbounds",
             {{{"tag", "socksIn"},
               {"listen", "127.0.0.1"},
               {"port", port},
               {"protocol", "socks"},
               {"settings", {{"auth", "noauth"}, {"udp", false}}}}}},
            {"outbounds",
             {{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", nlohmann::ordered_json::object()}}}}};
        const QString configPath = _folder.filePath(QStringLiteral("v2ray.json"));
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray::fromStdString(config.dump()));
        file.close();
        _core = std::make_unique<QProcess>();
        _core->setProcessChannelMode(QProcess::MergedChannels);
        _core->start(QStandardPaths::findExecutable(QStringLiteral("v2ray")), {QStringLiteral("-config"), configPath});
        if (!_core->waitForStarted(5000))
            return false;
        return waitUntil([this] { return acceptsOn(port); }, 10000);
    }

    ~V2raySocks()
    {
        if (_core) {
            _core->terminate();
            if (!_core->waitForFinished(5000))
                _core->kill();
            _core->waitForFinished(5000);
        }
    }

    QString accessLog() const { return _folder.filePath(QStringLiteral("access.log")); }
    QByteArray output() const { return _core ? _core->readAll() : QByteArray(); }

    quint16 port = 0;

private:
    QTemporaryDir _folder;
    std::unique_ptr<QProcess> _core;
};
