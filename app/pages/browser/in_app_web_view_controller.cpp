/*
 * Runs the in-app web page screen around a VrelBrowserController it owns, reading title, url, from
 * and the visibility callback from the route's argument map. The opener's callback waits for two
 * flags: one set by a timer of the route's animation length and one set by the browser's content
 * signal. _notifyAfterFrame then defers the call to a frame hook, to the window's next
 * frameSwapped or to the event loop, in that order. pageClosed runs from the page or the
 * destructor; it cancels the timer and reports the help page's view time once.
 */
#include "pages/browser/in_app_web_view_controller.h"

#include "common/dialog/common_dialog.h"
#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/hosted_pages.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/browser/browser_rules.h"
#include "routes/navigator.h"
#include "routes/route_definition.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/shared_task.h"

#include <QQuickWindow>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("[InAppWebView] ");

} // namespace

InAppWebViewController::Parts InAppWebViewController::Parts::fromRegistry(DependencyRegistry &registry)
{
    // A missing SupportPages leaves support null, and contactTapped then only logs.
    return Parts{registry.find<SupportPages>(), VrelBrowserController::Parts::fromRegistry(registry)};
}

InAppWebViewController::InAppWebViewController(Parts parts, const QVariant &arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts))
{
    const QVariantMap map = arguments.toMap();
    _title = map.value(QStringLiteral("title")).toString();
    _url = map.value(QStringLiteral("url")).toString();
    _from = map.value(QStringLiteral("from")).toString();
    // A value that does not hold a std::function<void()> yields an empty callback. Then no timer
    // is scheduled and nothing is notified.
    _onWebContentVisible = map.value(QStringLiteral("onWebContentVisible")).value<std::function<void()>>();
    _browser = new VrelBrowserController(_parts.browser, VrelBrowserController::Opening{_title, _url}, this);
    connect(_browser, &VrelBrowserController::titlePicked, this, &InAppWebViewController::pageTitlePicked);
    connect(_browser, &VrelBrowserController::closeRequested, this, &InAppWebViewController::closeWithUrl);
    connect(_browser, &VrelBrowserController::webContentVisible, this, &InAppWebViewController::webContentVisible);
    const HostedPages *pages = _parts.browser.pages;
    // An empty url never counts as the help page, even when helpPageUrl is empty too.
    _isHelpPage = pages && !_url.isEmpty() && _url == pages->helpPageUrl();
    Log::d(kTag + QStringLiteral("title=") + _title + QStringLiteral(", from=") + _from + QStringLiteral(", url=") +
           BrowserRules::maskUrl(_url));
    vrel::async::Clock &clock = vrel::async::Clock::instance();
    _startMs = clock.monotonicMs();
    if (_onWebContentVisible) {
        QPointer<InAppWebViewController> self(this);
        // The lambda holds a QPointer because the clock may fire after the controller is gone.
        // pageClosed also cancels the handle.
        _animation = clock.schedule(RouteDefinition::kDefaultDuration, [self] {
            if (self)
                self->_onRouteAnimationCompleted();
        });
    }
}

InAppWebViewController::~InAppWebViewController()
{
    pageClosed();
}

void InAppWebViewController::attachWindow(QQuickWindow *window)
{
    _window = window;
}

void InAppWebViewController::pageTitlePicked(const QString &title)
{
    // Only fills a title the opener left empty, and only once, because after that _title is no
    // longer empty.
    if (title.isEmpty() || !_title.isEmpty())
        return;
    _title = title;
    emit titleChanged();
}

void InAppWebViewController::closeWithUrl(const QString &url)
{
    if (_closed)
        return;
    navBack(QVariant(url));
}

void InAppWebViewController::_onRouteAnimationCompleted()
{
    _routeAnimationCompleted = true;
    _notifyAfterFrame();
}

void InAppWebViewController::webContentVisible()
{
    _webContentVisible = true;
    _notifyAfterFrame();
}

void InAppWebViewController::_notifyAfterFrame()
{
    // Both arrival paths check every condition, so whichever of the animation and the content
    // signal comes second triggers the hand-off. _visibleNotified makes it one-shot.
    if (_closed || !_onWebContentVisible || !_routeAnimationCompleted || !_webContentVisible || _visibleNotified)
        return;
    _visibleNotified = true;
    QPointer<InAppWebViewController> self(this);
    auto run = [self] {
        // A close between scheduling and running still suppresses the callback.
        if (!self || self->_closed)
            return;
        self->_onWebContentVisible();
    };
    if (_frameHook) {
        _frameHook(run);
    } else if (_window) {
        // The connection is kept in a shared_ptr so the slot can disconnect itself after the first
        // frame. update() requests that frame so the wait does not depend on other redraws.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(
            _window, &QQuickWindow::frameSwapped, this,
            [connection, run] {
                disconnect(*connection);
                run();
            },
            Qt::QueuedConnection);
        _window->update();
    } else {
        // Without a window or a hook, the callback runs on the next turn of the event loop.
        QTimer::singleShot(0, this, run);
    }
}

void InAppWebViewController::feedbackTapped()
{
    reportEvent(EventConst::helpFeedbackClick);
    jump2Page(RouteNames::helpAndFeedback);
}

void InAppWebViewController::contactTapped()
{
    reportEvent(EventConst::helpServiceClick);
    BaseDialogOptions options;
    options.content = QStringLiteral("即将为您跳转到微信客服");
    options.icon = QStringLiteral("assets/svg/icon_service_header.svg");
    options.cancelPressed = [] {
        reportEvent(EventConst::helpServiceAction, nlohmann::ordered_json{{"action", "cancel"}});
    };
    CommonDialog::showBaseDialog(
        QStringLiteral("取消"),
        [support = _parts.support] {
            reportEvent(EventConst::helpServiceAction, nlohmann::ordered_json{{"action", "jump"}});
            if (support != nullptr)
                vrel::async::startDetached(support->openCustomerService());
            else
                Log::e(kTag + QStringLiteral("no customer service"));
        },
        QStringLiteral("跳转"), QStringLiteral("联系在线客服"), options);
}

void InAppWebViewController::pageClosed()
{
    if (_closed)
        return;
    _closed = true;
    if (_animation)
        _animation->cancel();
    if (_isHelpPage) {
        // Reports whole seconds, truncated: 2999 ms reports 2.
        const qint64 seconds = (vrel::async::Clock::instance().monotonicMs() - _startMs) / 1000;
        reportEvent(EventConst::helpView, nlohmann::ordered_json{{"time", seconds}});
    }
    Log::d(kTag + QStringLiteral("closed"));
}

#include "moc_in_app_web_view_controller.cpp"
