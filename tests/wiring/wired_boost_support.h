#pragma once

// What the tests that run the composition root's boost share:
//  - ScriptedProgram: the program's side of "proxy_channel" on an engine's
//    messenger: a connect reports connecting and connected, a stop reports
//    disconnected, each before the answer (as the program's plug-in does).
//    Every call is recorded with its arguments.
//  - MemberUser: a signed-in member, as the user state store tells it.

#include "core/seams/user_session.h"
#include "engine/method_channel.h"
#include "utils/native/channel_value.h"
#include "vpn/proxy_channel_client.h"

#include <QCoroTask>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScriptedProgram {
public:
    struct Call {
        std::string method;
        QVariant arguments;
    };

    explicit ScriptedProgram(vrel::engine::BinaryMessenger *messenger)
        : _channel(messenger, ProxyChannelClient::kChannel)
    {
        _channel.setMethodCallHandler(
            [this](const vrel::engine::MethodCall &call, std::unique_ptr<vrel::engine::MethodResult> result) {
                calls.push_back(Call{call.method, ChannelValue::toVariant(call.arguments)});
                if (call.method == "connectProxy") {
                    report("proxyConnecting", 2);
                    report("proxyConnected", 3);
                } else if (call.method == "disconnectProxy") {
                    report("proxyDisconnected", 1);
                }
                result->success();
            });
    }

    std::vector<Call> calls;

private:
    void report(const char *method, int32_t status)
    {
        using vrel::engine::EncodableMap;
        using vrel::engine::EncodableValue;
        _channel.invokeMethod(method, EncodableMap{{EncodableValue("status"), EncodableValue(status)}},
                              [](const vrel::engine::MethodResponse &) {});
    }

    vrel::engine::MethodChannel _channel;
};

struct MemberUser final : UserSession {
    QString token() const override { return QStringLiteral("user-token"); }
    bool isLogin() const override { return true; }
    std::optional<QString> currentUid() const override { return QStringLiteral("u42"); }
    qint64 selectModel() const override { return 2; }
    QCoro::Task<> applyInitData(std::optional<nlohmann::ordered_json>) override { co_return; }
    QCoro::Task<> clearAllUserData() override { co_return; }
    bool isMember() const override { return true; }
};
