/*
 * Connects the proxy test page to the proxy's status events and to its test-server connect and
 * disconnect calls. onInit subscribes through sources->watchProxyStatus with _subscription as the
 * context and a callback guarded by a QPointer. onClose sets _closed, destroys that context and
 * closes the share host; after that, onProxyEvent ignores every event. The taps run connectProxy
 * and disconnectProxy detached, and any failure is logged under the page tag.
 */
#include "pages/developer_tools/test_win_proxy_page_controller.h"

#include "pages/developer_tools/developer_tools_sources.h"
#include "utils/app_settings.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "vpn/proxy_channel_client.h"

#include <QPointer>

namespace {

const QString kWinProxyTag = QStringLiteral("[TestWinProxyPage] ");

} // namespace

TestWinProxyPageController::Parts TestWinProxyPageController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<DeveloperToolsSources>()};
}

TestWinProxyPageController::TestWinProxyPageController(Parts parts, QObject *parent)
    : QObject(parent), _parts(parts), _shareHost(new LogShareHost(this)), _subscription(std::make_unique<QObject>())
{
}

void TestWinProxyPageController::onInit()
{
    DeveloperToolsSources *sources = _parts.sources;
    // Without sources or a watch function the status stays "未连接".
    if (!sources || !sources->watchProxyStatus)
        return;
    QPointer<TestWinProxyPageController> self(this);
    // The QPointer drops events that arrive after the controller is destroyed.
    sources->watchProxyStatus(_subscription.get(), [self](const QVariantMap &event) {
        if (self)
            self->onProxyEvent(event);
    });
}

void TestWinProxyPageController::onClose()
{
    _closed = true;
    _subscription.reset();
    _shareHost->close();
}

QVariantMap TestWinProxyPageController::testServer()
{
    const AppSettings &settings = AppSettings::instance();
    // The test server is read from the settings on every call, so each connect uses the current
    // values.
    return {{QStringLiteral("address"), settings.text("developer.testProxyAddress")},
            {QStringLiteral("port"), settings.integer("developer.testProxyPort")},
            {QStringLiteral("password"), settings.text("developer.testProxyPassword")}};
}

void TestWinProxyPageController::onProxyEvent(const QVariantMap &event)
{
    // Events after close are ignored.
    if (_closed)
        return;
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("connecting")) {
        _status = QStringLiteral("连接中...");
    } else if (type == QLatin1String("connected")) {
        _status = QStringLiteral("已连接");
        _shareHost->showMessage(QStringLiteral("连接成功"));
    } else if (type == QLatin1String("disconnected")) {
        _status = QStringLiteral("已断开");
        _shareHost->showMessage(QStringLiteral("已断开"));
    } else {
        // Unknown types return before changed, so nothing redraws.
        return;
    }
    emit changed();
}

QCoro::Task<> TestWinProxyPageController::connectProxy()
{
    DeveloperToolsSources *sources = _parts.sources;
    // A missing proxy is logged and the coroutine ends normally, so the detached task reports no
    // failure.
    if (!sources || !sources->proxy) {
        Log::e(kWinProxyTag + QStringLiteral("代理通道不可用"));
        co_return;
    }
    // Errors from the proxy propagate to startDetachedLogged, which logs them.
    co_await sources->proxy->connectTestProxy(testServer());
}

QCoro::Task<> TestWinProxyPageController::disconnectProxy()
{
    DeveloperToolsSources *sources = _parts.sources;
    if (!sources || !sources->proxy) {
        Log::e(kWinProxyTag + QStringLiteral("代理通道不可用"));
        co_return;
    }
    co_await sources->proxy->disconnectProxy();
}

void TestWinProxyPageController::tapConnect()
{
    startDetachedLogged(connectProxy(), kWinProxyTag + QStringLiteral("连接代理失败: "));
}

void TestWinProxyPageController::tapDisconnect()
{
    startDetachedLogged(disconnectProxy(), kWinProxyTag + QStringLiteral("断开代理失败: "));
}

#include "moc_test_win_proxy_page_controller.cpp"
