/*
 * Drives the splash screen from onInit to the "/main" shell. onInit waits for the first frame,
 * then starts _checkLaunchInfo, which either goes straight to _agreeAndContinue when consent is
 * stored or shows the consent dialog and starts _agreeAndContinue or _disagreeAndExit. The consent
 * coroutines hold a QPointer to the controller and stop when it was deleted during an await.
 * _loadStartupConfig shares _configTimer with onClose and the destructor, which cancel a pending
 * timeout. Most failures are logged and the flow still reaches _goToMain.
 */
#include "pages/splash/splash_controller.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/network_status.h"
#include "core/seams/platform.h"
#include "core/seams/service_init.h"
#include "core/seams/usage_events.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/agreement_key.h"
#include "utils/asset_utils.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/cancel_token.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"
#include "widgets/chrome/built_in_picture_provider.h"

#include <QMetaObject>
#include <QPointer>

using vrel::async::CancelToken;
using vrel::async::describeError;

namespace {

const QString kFirstLaunchKey = QStringLiteral("isFirstLaunch");

// The flag write is started and not awaited, so neither consent branch waits on storage; a failed
// write is only logged.
void markFirstLaunch()
{
    vrel::async::startDetached(SPUtils::setBool(kFirstLaunchKey, true), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[SplashController] isFirstLaunch 写入失败: ") + describeError(e));
    });
}

void reportColdLaunch()
{
    // Called from both consent branches, so each flow sends the cold-launch event once, whichever
    // branch runs.
    reportEvent(EventConst::appLaunch, nlohmann::ordered_json{{"launch_type", "cold"}}, true);
}

// The outcome of `task`, or false as soon as `token` is cancelled: a source
// that does not give up on the token still keeps no one waiting.
QCoro::Task<bool> untilCancelled(QCoro::Task<bool> task, CancelToken token)
{
    auto done = vrel::async::completionOf<bool>(std::move(task));
    // A cancel resolves the wait with false even when the source task is still running; e.g. a
    // load still pending when the 3000 ms timeout cancels the token yields false here.
    auto registration = token.onCancel([done] { done->complete(false); });
    co_return co_await done->wait();
}

} // namespace

// Looked up once, when the controller is made; any of the three may be null, and each use below
// checks for that.
SplashController::Parts SplashController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<NodeProbes>(), registry.find<NetworkStatus>(), registry.find<ServiceInit>()};
}

SplashController::SplashController(Parts parts, QObject *parent) : QObject(parent), _parts(parts) {}

// Cancels a pending start-up configuration timeout; onClose does the same, so a close followed by
// deletion leaves no timer running either way.
SplashController::~SplashController()
{
    if (_configTimer)
        _configTimer->cancel();
}

void SplashController::onInit()
{
    // Without probes the cold start is simply not reported.
    if (_parts.probes != nullptr)
        _parts.probes->markColdStart();
    Log::i(QStringLiteral("[SplashController] onInit"));
    // The flow starts once the splash screen has been drawn: it may navigate
    // away at once, which must not happen inside the push that made us, and
    // the start-up work after consent stays off the first frame's path.
    runAfterNextFrame(this, [this] { vrel::async::startDetached(_checkLaunchInfo()); });
}

void SplashController::onClose()
{
    if (_configTimer)
        _configTimer->cancel();
}

QUrl SplashController::appIcon() const
{
    // The drawing, painted by the built-in provider: the first frame waits
    // for no image format plug-in.
    return BuiltInPictureProvider::url(getAssetSvg(QStringLiteral("app_icon")));
}

void SplashController::pageBuilt()
{
    Log::i(QStringLiteral("[SplashPage] SplashPage页面：build 方法被调用。"));
}

void SplashController::_goToMain()
{
    // With offAll and "/main" not on the stack, the navigator keeps no entry, so the splash is
    // released and "/main" becomes the only page; with "/main" present, the pages above it are
    // popped instead.
    jump2Page(RouteNames::main, {}, JumpType::offAll);
}

QCoro::Task<> SplashController::_checkLaunchInfo()
{
    // Lets each step after an await see whether the splash was deleted while it waited.
    QPointer<SplashController> self(this);
    try {
        // Stored consent skips the dialog; the next step runs on its own and this coroutine ends
        // at once.
        if (SPUtils::getBool(kAgreementKey)) {
            vrel::async::startDetached(_agreeAndContinue());
            co_return;
        }
        Log::i(QStringLiteral("[SplashController] _checkLaunchInfo：即将弹出隐私协议"));
        reportEvent(EventConst::firstAppLaunch);
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        // The splash may have left the stack while the dialog was open; then neither branch
        // starts.
        if (self.isNull())
            co_return;
        if (agreed)
            vrel::async::startDetached(self->_agreeAndContinue());
        else
            vrel::async::startDetached(self->_disagreeAndExit());
    } catch (...) {
        Log::e(QStringLiteral("用户启动首页时发生错误: ") + describeError(std::current_exception()));
        // Not left on the splash: the shell asks for consent again where needed.
        if (!self.isNull())
            self->_goToMain();
    }
}

QCoro::Task<> SplashController::_agreeAndContinue()
{
    QPointer<SplashController> self(this);
    // Copied so the steps after each await read the local parts and not members of a controller
    // that may be gone.
    const Parts parts = _parts;
    markFirstLaunch();
    // The post-consent start-up runs alongside the flow; its failure is only logged and does not
    // stop the way to "/main".
    vrel::async::startDetached(InitUtils::initAfterAgreement(), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[SplashController] 同意后初始化失败: ") + describeError(e));
    });
    try {
        reportColdLaunch();
        bool noNetwork = false;
        if (parts.network != nullptr)
            noNetwork = co_await parts.network->isNoNetwork();
        // Without a network, or with the controller gone, the configuration and the guide are
        // skipped; the jump below still happens if the controller lives.
        if (noNetwork || self.isNull()) {
            Log::i(QStringLiteral("[SplashController] 无网或页面已销毁，未执行 _loadStartupConfig"));
        } else {
            const bool loaded = co_await self->_loadStartupConfig();
            const ServiceInit *init = parts.init;
            // The guide needs all four: the configuration loaded in time, an init part, no review,
            // and a live controller; e.g. a load cut off by the timeout gives loaded false and no
            // guide.
            if (loaded && init != nullptr && init->isNotReviewing() && !self.isNull()) {
                Log::i(QStringLiteral("[SplashController] 启动配置拉取成功，且非审核状态，允许引导页弹出"));
                co_await CommonDialogCatalogue::showNewGuideCheckDialog();
            }
        }
        if (self.isNull())
            co_return;
        self->_goToMain();
    } catch (...) {
        Log::e(QStringLiteral("[SplashController] 页面跳转时发生错误: ") + describeError(std::current_exception()));
        // Never stuck on the splash: go on to the shell all the same.
        if (!self.isNull())
            self->_goToMain();
    }
}

QCoro::Task<> SplashController::_disagreeAndExit()
{
    QPointer<SplashController> self(this);
    markFirstLaunch();
    reportColdLaunch();
    // The decline branch waits kDeclineDelay (500 ms) and never runs the post-consent start-up.
    co_await vrel::async::Clock::instance().sleep(kDeclineDelay);
    if (self.isNull())
        co_return;
    self->_goToMain();
}

QCoro::Task<bool> SplashController::_loadStartupConfig()
{
    // One token is shared by the timeout callback and the load, so the timer can stop the request.
    CancelToken token;
    // A timer from an earlier call is cancelled, so at most one timeout is pending.
    if (_configTimer)
        _configTimer->cancel();
    _configTimer = vrel::async::Clock::instance().schedule(
        kStartupConfigLimit,
        [token]() mutable {
            // Nothing is logged or cancelled twice when the token was already cancelled.
            if (token.isCancelled())
                return;
            Log::i(QStringLiteral("[SplashController] 启动配置请求超时，主动取消"));
            token.cancel(kCancelReason);
        },
        this);
    // A local copy, so the timer is cancelled after the await without reading the member.
    auto timer = _configTimer;
    Log::i(QStringLiteral("[SplashController] 启动配置拉取"));
    ServiceInit *init = _parts.init;
    bool loaded = false;
    try {
        // Without an init part, loaded stays false and the caller skips the guide.
        if (init != nullptr)
            loaded = co_await untilCancelled(init->loadStartupConfig(token), token);
    } catch (...) {
        // The timer is stopped before the error goes on, so no timeout fires after a failed load;
        // the caller's catch still goes to "/main".
        timer->cancel();
        throw;
    }
    timer->cancel();
    co_return loaded;
}

#include "moc_splash_controller.cpp"
