/*
 * Runs the home screen's start-up once the agreement has been accepted: the post-consent start-up,
 * the start-up config with background node probing, an update check, the init request, the banners
 * and the home's popups. It ends with a homepageInit event that carries the elapsed time and a
 * result for each step. A successful init continues with line refresh, the access-log check, any
 * pending update dialog, gift-member handling, member status and the expiry notices, in that
 * order. A failed init sets the tourist status and shows a retry prompt. Each dependency in Parts
 * may be missing, in which case its step is skipped; after every await, a QPointer check stops the
 * work if the object has gone.
 */
#include "pages/home/home_bootstrap.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/main_tabs.h"
#include "core/seams/network_status.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_init.h"
#include "core/seams/startup.h"
#include "core/seams/usage_events.h"
#include "features_shared/activity/app_activity_service.h"
#include "features_shared/message/message_state.h"
#include "features_shared/update/app_update_server.h"
#include "features_shared/user/user_manager.h"
#include "network/http_utils.h"
#include "routes/route_names.h"
#include "service/init_service.h"
#include "utils/agreement_key.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/boost_log.h"
#include "vpn/boost_session.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using vrel::async::Clock;
using vrel::async::describeError;
using Json = nlohmann::ordered_json;

using boost_log::reason;
using boost_log::runDetached;
using boost_log::today;

namespace {

const QString kTag = boost_log::tag();

} // namespace

// Tabs and messages are Lookup wrappers that are resolved each time they are called, not here.
HomeBootstrap::Parts HomeBootstrap::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    parts.users = registry.find<UserManager>();
    parts.startup = registry.find<PostConsentStartup>();
    parts.probes = registry.find<NodeProbes>();
    parts.network = registry.find<NetworkStatus>();
    parts.popups = registry.find<PopupScheduler>();
    parts.accessLog = registry.find<AccessLogReport>();
    parts.init = registry.find<ServiceInit>();
    parts.updates = registry.find<AppUpdateServer>();
    parts.activity = registry.find<AppActivityService>();
    parts.api = registry.find<HttpUtils>();
    parts.tabs = Lookup<TabSwitcher>::in(registry);
    parts.messages = Lookup<MessageState>::in(registry);
    return parts;
}

// Without a UserManager, the status starts as tourist.
HomeBootstrap::HomeBootstrap(BoostSession &session, Parts parts, QObject *parent)
    : QObject(parent), _session(session), _parts(std::move(parts))
{
    _userStatus = _parts.users != nullptr ? _parts.users->userStatus() : UserStatus::tourist;
}

void HomeBootstrap::_setNoticeText(QString text)
{
    if (_noticeText == text)
        return;
    _noticeText = std::move(text);
    emit noticeTextChanged();
}

void HomeBootstrap::_setUserStatus(UserStatus status)
{
    if (_userStatus == status)
        return;
    _userStatus = status;
    emit userStatusChanged();
}

QCoro::Task<> HomeBootstrap::initAppInfo(bool isForce)
{
    co_await _runAppInfo(isForce);
}

// Returns whether init answered; the retry prompt treats that as success. Without the agreement
// key it returns true at once, and nothing runs.
QCoro::Task<bool> HomeBootstrap::_runAppInfo(bool isForce)
{
    if (!SPUtils::getBool(kAgreementKey))
        co_return true;
    QPointer<HomeBootstrap> self(this);
    // The time field is in whole seconds by integer division; for example, 3500 ms is reported as
    // 3.
    const qint64 start = Clock::instance().monotonicMs();
    ServiceInit *const init = _parts.init;
    if (PostConsentStartup *startup = _parts.startup)
        co_await startup->initAfterAgreement();
    bool startConfig = false;
    if (init != nullptr)
        startConfig = co_await init->loadStartupConfig(vrel::async::CancelToken());
    if (self.isNull())
        co_return false;
    // Background node probing, from the loaded configuration (not awaited).
    if (startConfig && init != nullptr) {
        if (NodeProbes *probes = _parts.probes)
            probes->schedule(init->startupConfig());
    }
    std::optional<NewVersionModel> update;
    if (AppUpdateServer *updates = _parts.updates)
        update = co_await updates->checkUpdatePre();
    if (self.isNull())
        co_return false;
    const std::optional<InitInfo> info = co_await _init(update, isForce);
    if (self.isNull())
        co_return info.has_value();
    // The notice text is init's copyWrite, or empty when init failed or sent none.
    _setNoticeText(info && info->copyWrite ? *info->copyWrite : QString());
    emit infoCardChanged();
    std::optional<std::vector<BannerModel>> banners;
    if (AppActivityService *activity = _parts.activity)
        banners = co_await activity->requestBanner();
    if (self.isNull())
        co_return info.has_value();
    // An empty or failed banner answer keeps the previous list.
    if (banners && !banners->empty()) {
        _bannerList = *banners;
        emit bannerListChanged();
    }
    if (PopupScheduler *popups = _parts.popups)
        popups->handlePop(RouteNames::main);
    // For example, if only the banner request fails, bannerList is "failed" and the other four are
    // "success".
    auto result = [](bool ok) { return ok ? "success" : "failed"; };
    const Json params{{"time", (Clock::instance().monotonicMs() - start) / 1000},
                      {"result",
                       {{"init", result(info.has_value())},
                        {"startConfigResult", result(startConfig)},
                        {"lineList", result(!_session.lines().isEmpty())},
                        {"bannerList", result(banners.has_value())},
                        {"checkUpdate", result(update.has_value())}}}};
    reportEvent(EventConst::homepageInit, params, true);
    co_return info.has_value();
}

QCoro::Task<std::optional<InitInfo>> HomeBootstrap::_init(std::optional<NewVersionModel> update, bool isForce)
{
    QPointer<HomeBootstrap> self(this);
    bool timedOut = false;
    NetworkStatus *network = _parts.network;
    ServiceInit *const init = _parts.init;
    bool noNetwork = false;
    // Without a NetworkStatus, the network counts as available.
    if (network != nullptr)
        noNetwork = co_await network->isNoNetwork();
    std::optional<InitInfo> info;
    if (!noNetwork && init != nullptr) {
        try {
            // A timeout is told apart from other errors, which are only logged. Both leave info
            // empty.
            info = co_await init->loadInitInfo(isForce, InitSerVice::kMaxRetries);
        } catch (const InitTimeoutError &) {
            timedOut = true;
        } catch (...) {
            Log::e(kTag + QStringLiteral("init 接口异常: ") + describeError(std::current_exception()));
        }
    }
    if (self.isNull())
        co_return std::nullopt;

    if (!info) {
        Log::i(kTag + QStringLiteral("init 接口失败，设置为游客状态, isTimeout=") + Log::boolText(timedOut) +
               QStringLiteral(", isNotNetwork=") + Log::boolText(noNetwork));
        _setUserStatus(UserStatus::tourist);
        // The codes are -1 for no network, -2 for a timeout and -3 for anything else. No network
        // takes precedence over a timeout.
        const Pair<int, QString> failure = noNetwork  ? Pair<int, QString>{-1, QStringLiteral("无网络")}
                                           : timedOut ? Pair<int, QString>{-2, QStringLiteral("请求超时")}
                                                      : Pair<int, QString>{-3, QStringLiteral("初始化请求异常")};
        reportEvent(EventConst::homepageInitFailed, reason(failure));
        RetryOptions<bool> options;
        options.maxRetryCount = 3;
        // Only an init answer ends the run of prompts.
        options.successPredicate = [](const bool &answered) { return answered; };
        if (noNetwork) {
            options.retrySubTitle = QStringLiteral("请检查网络连接，或前往“系统设置 - WLAN/移动网络”开启网络后重试");
            options.leftStr = QStringLiteral("取消");
            options.rightStr = QStringLiteral("重试");
        } else {
            options.retrySubTitle =
                QStringLiteral("请检查网络状况，若网络良好请点击“我的-设置-强制终止应用-确认”后重启应用重试");
            options.leftStr = std::nullopt;
            options.rightStr = QStringLiteral("我知道了");
        }
        const QString title = noNetwork  ? QStringLiteral("当前设备网络异常")
                              : timedOut ? QStringLiteral("服务器响应超时")
                                         : QStringLiteral("应用初始化失败");
        // Only the no-network prompt reruns the whole start-up, forced. In the other cases, or
        // once the bootstrap is gone, it answers true at once, which ends the prompts.
        std::function<QCoro::Task<bool>()> retry = [self, noNetwork]() -> QCoro::Task<bool> {
            if (!noNetwork || self.isNull())
                co_return true;
            const bool answered = co_await self->_runAppInfo(true);
            co_return answered;
        };
        // This other action always answers false, which the success predicate does not accept.
        std::function<QCoro::Task<bool>()> giveUp = []() -> QCoro::Task<bool> { co_return false; };
        // The prompt runs detached, so _init returns without waiting for it. Its errors are logged
        // with this prefix.
        runDetached(
            [](QCoro::Task<bool> prompt) -> QCoro::Task<> {
                co_await std::move(prompt);
            }(CommonDialogErrorRetry::showRetry<bool>(giveUp, kInitRetryFlag, retry, title, options)),
            QStringLiteral("初始化重试失败: "));
        co_return std::nullopt;
    }

    MessageState::startUnreadRefresh(_parts.messages());
    Log::i(kTag + QStringLiteral("init 接口成功: ") +
           (info->userInfo ? info->userInfo->nickname.value_or(QString()) : QString()));
    // The lines are refreshed before _runAppInfo builds its report, so lineList reflects this
    // refresh.
    co_await _session.refreshLines();
    if (self.isNull())
        co_return info;
    if (AccessLogReport *accessLog = _parts.accessLog)
        runDetached(accessLog->checkXrayAccessLogUpload(), QStringLiteral("访问日志检查失败: "));
    // A mandatory update's dialog never closes: the start-up stays here.
    if (AppUpdateServer *updates = _parts.updates; update && updates != nullptr) {
        co_await updates->showUpdateDialog(*update);
        if (self.isNull())
            co_return info;
    }
    co_await _handleGiftMember(*info);
    if (self.isNull())
        co_return info;
    co_await _checkMemberStatus(*info);
    if (self.isNull())
        co_return info;
    co_await _showMemberEndOrExpiredTipsDialog(*info);
    co_return info;
}

// Each notice type is shown at most once a day. The date is stored before the dialog, so a dialog
// left open still counts. Type 3 is the expired notice and type 2 the ending notice; other types
// show nothing. Days is 0 when the notice is for today. An accepted dialog switches to the store
// tab.
QCoro::Task<> HomeBootstrap::_showMemberEndOrExpiredTipsDialog(InitInfo info)
{
    if (!info.vipNotice)
        co_return;
    const Lookup<TabSwitcher> shell = _parts.tabs;
    const VipNotice notice = *info.vipNotice;
    const QString date = today();
    const int days = notice.isToday() ? 0 : int(notice.time);
    bool toStore = false;
    if (notice.type == 3) {
        if (SPUtils::getString(kMemberExpiredDateKey) == date)
            co_return;
        co_await SPUtils::setString(kMemberExpiredDateKey, date);
        toStore = co_await CommonDialogCatalogue::showMemberExpiredTipsDialog(days);
    } else if (notice.type == 2) {
        if (SPUtils::getString(kMemberEndDateKey) == date)
            co_return;
        co_await SPUtils::setString(kMemberEndDateKey, date);
        toStore = co_await CommonDialogCatalogue::showMemberEndTipsDialog(days);
    } else {
        co_return;
    }
    if (!toStore)
        co_return;
    if (TabSwitcher *tabs = shell())
        co_await tabs->switchToTab(kStoreTab, std::nullopt);
}

// A tourist flag of 1 means tourist, vip 2 means member, and anything else, including no user
// info, means non-member. For example, tourist 0, vip 1 and freeTrial 600 give non-member and
// preset a 600 trial, if no countdown is running.
QCoro::Task<> HomeBootstrap::_checkMemberStatus(InitInfo info)
{
    Log::i(kTag + QStringLiteral("用户信息获取成功"));
    const std::optional<UserInfo> &user = info.userInfo;
    if (user && user->tourist == 1)
        _setUserStatus(UserStatus::tourist);
    else if (!user || user->vip != 2)
        _setUserStatus(UserStatus::nonMember);
    else
        _setUserStatus(UserStatus::member);
    const qint64 freeTrial = user ? user->freeTrial.value_or(0) : 0;
    if (freeTrial > 0 && _userStatus != UserStatus::member && !_session.freeTrialCountDown().isRunning()) {
        Log::i(kTag + QStringLiteral("用户信息获取成功，有使用时长，开始设置倒计时：") + QString::number(freeTrial));
        _session.presetFreeTrial(freeTrial);
    }
    // Status 2 stops a connected session.
    if (user && user->status == 2 && _session.isConnected())
        co_await _session.stop(true);
}

// Applies only to non-VIP users with a positive giftTime. freePop 1 refreshes the user info in the
// background and shows the gift dialog with its flag true. freePop 2 offers the claim. Any other
// value does nothing.
QCoro::Task<> HomeBootstrap::_handleGiftMember(InitInfo info)
{
    if (!info.userInfo)
        co_return;
    const UserInfo &user = *info.userInfo;
    const qint64 giftTime = user.giftTime.value_or(0);
    if (user.vip == 2 || giftTime <= 0)
        co_return;
    if (user.freePop == 1) {
        if (ServiceInit *init = _parts.init)
            runDetached([](ServiceInit *service) -> QCoro::Task<> { co_await service->updateUserInfo(); }(init),
                        QStringLiteral("刷新用户信息失败: "));
        co_await CommonDialogCatalogue::showGiftClaimDialog(int(giftTime), true);
    } else if (user.freePop == 2) {
        co_await claimGiftMember(giftTime);
    }
}

// _isClaimingGift turns away a second claim while a request is in flight. It is set only after the
// dialog is accepted.
QCoro::Task<> HomeBootstrap::claimGiftMember(qint64 giftTime)
{
    if (_isClaimingGift)
        co_return;
    QPointer<HomeBootstrap> self(this);
    ServiceInit *const init = _parts.init;
    HttpUtils *const api = _parts.api;
    const bool claim = co_await CommonDialogCatalogue::showGiftClaimDialog(int(giftTime), false);
    if (!claim || self.isNull() || api == nullptr)
        co_return;
    _isClaimingGift = true;
    // The error is held so that the flag is reset on every path, while the object is still alive,
    // before the error is rethrown to the caller.
    std::exception_ptr error;
    try {
        const ApiResponse<Json> response = co_await api->post(kGiftClaimPath);
        // On a refusal, the server's message is shown; without one, a generic toast is shown and
        // the code is logged.
        if (!response.isSuccess()) {
            if (!response.message.isEmpty()) {
                showToast(response.message);
            } else {
                showToast(QStringLiteral("领取失败，请稍后重试"));
                Log::e(kTag + QStringLiteral("赠送会员领取失败，接口未返回提示文案，code=") +
                       QString::number(response.code));
            }
        } else {
            showToast(QStringLiteral("领取成功，仅可领取一次"));
            bool refreshed = false;
            if (init != nullptr)
                refreshed = co_await init->updateUserInfo();
            Log::e(kTag + QStringLiteral("赠送会员领取成功，用户信息刷新结果=") + Log::boolText(refreshed));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self.isNull())
        _isClaimingGift = false;
    if (error)
        std::rethrow_exception(error);
}

#include "moc_home_bootstrap.cpp"
