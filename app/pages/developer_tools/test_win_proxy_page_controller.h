#pragma once

// TestWinProxyPageController ("/winPage"): starts and stops the program's
// proxy with the test server of the settings (address, port, password) and
// shows the proxy's status events: "connecting" → "连接中...", "connected" →
// "已连接" with the message "连接成功", "disconnected" → "已断开" with the
// message "已断开"; other types are ignored. The page follows the events
// while it is open. Messages are the page's bottom bars (shareHost).
// Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/logs/log_file_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <memory>

class DeveloperToolsSources;

class TestWinProxyPageController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the proxy test page's route")
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(LogShareHost *shareHost READ shareHost CONSTANT)

public:
    // The developer tools' sources (missing: no status, no proxy).
    struct Parts {
        DeveloperToolsSources *sources = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit TestWinProxyPageController(Parts parts, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override;

    QString status() const { return _status; }
    LogShareHost *shareHost() const { return _shareHost; }

    // The map handed to the proxy.
    static QVariantMap testServer();
    void onProxyEvent(const QVariantMap &event);

    QCoro::Task<> connectProxy();
    QCoro::Task<> disconnectProxy();
    Q_INVOKABLE void tapConnect();
    Q_INVOKABLE void tapDisconnect();

signals:
    void changed();

private:
    Parts _parts;
    QString _status = QStringLiteral("未连接");
    LogShareHost *_shareHost;
    // The context of the status subscription: gone when the page closes.
    std::unique_ptr<QObject> _subscription;
    bool _closed = false;
};
