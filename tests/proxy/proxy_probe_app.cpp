// An application library for the program's proxy tests. Once the window is
// shown it asks for a boost on proxy_channel with the configuration in the file
// named by VREL_PROXY_CONFIG (none: it asks nothing), writes what it sees to the
// file named by VREL_PROBE_OUT, and closes the window when the file named by
// VREL_PROXY_CLOSE_FILE appears.
#include "engine/app_entry.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;
using vrel::engine::MethodChannel;

namespace {

void note(const QByteArray &line)
{
    QFile out(qEnvironmentVariable("VREL_PROBE_OUT"));
    if (out.open(QIODevice::Append))
        out.write(line + '\n');
}

void connectProxy(MethodChannel *channel)
{
    QFile configFile(qEnvironmentVariable("VREL_PROXY_CONFIG"));
    if (!configFile.open(QIODevice::ReadOnly))
        return;
    std::string port = qEnvironmentVariable("VREL_PROXY_PORT").toStdString();
    EncodableMap request{{"config", configFile.readAll().toStdString()},
                         {"inboundsPort", port},
                         {"address", "node.example"},
                         {"port", port},
                         {"token", "login-token"},
                         {"xToken", "node-token"},
                         {"salt", "node-salt"}};
    channel->invokeMethod("connectProxy", request, [](const vrel::engine::MethodResponse &response) {
        note(response.isSuccess() ? "answered" : "answer-not-success");
    });
}

} // namespace

extern "C" Q_DECL_EXPORT void vrel_app_main(vrel::engine::Engine *engine, int, const char *const *)
{
    QQuickWindow *window = engine->window();
    if (window == nullptr)
        return;
    // Lives as long as the process: the engine's messenger keeps its handler.
    auto *channel = new MethodChannel(engine->appMessenger(), "proxy_channel");
    channel->setMethodCallHandler([](const vrel::engine::MethodCall &call, auto result) {
        const EncodableValue *status = call.arguments.find("status");
        int value = status != nullptr && status->is<int32_t>() ? *status->get<int32_t>() : -1;
        note("status:" + QByteArray::fromStdString(call.method) + ":" + QByteArray::number(value));
        result->success();
    });
    QObject::connect(window, &QWindow::visibleChanged, window, [window, channel](bool visible) {
        if (!visible)
            return;
        note("shown");
        connectProxy(channel);
        auto *poll = new QTimer(window);
        QObject::connect(poll, &QTimer::timeout, window, [window] {
            if (QFile::exists(qEnvironmentVariable("VREL_PROXY_CLOSE_FILE")))
                window->close();
        });
        poll->start(20);
    });
    auto *content = new QQuickItem(engine->view());
    content->setParentItem(engine->view());
}
