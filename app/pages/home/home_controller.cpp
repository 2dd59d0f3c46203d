/*
 * Implements the home tab's controller by forwarding the boost session's, the user manager's and
 * the bootstrap's signals as its own property notifications, so the page re-reads each bound value
 * when its source changes. Page taps start detached coroutines (connect or stop, the mode and line
 * pickers, the rating prompt, banners, help, the message centre). Each coroutine holds a QPointer
 * to the controller and checks it after an await, because the controller can be destroyed while a
 * dialog or request is pending. While the session is in a transition state, a 300 ms timer steps
 * the connecting dots. onInit registers for lifecycle changes and starts the bootstrap's
 * non-forced init.
 */
#include "pages/home/home_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/login_entry.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/activity/home_store_praise_state.h"
#include "features_shared/boost/boost_presenter.h"
#include "features_shared/boost/network_prompts.h"
#include "features_shared/user/user_manager.h"
#include "models/startup_config_model.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/agreement_key.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/boost_log.h"
#include "vpn/geo_manager_v2.h"
#include "vpn/route_catalogue.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using namespace std::chrono_literals;
using vrel::async::Clock;
using vrel::async::describeError;
using Json = nlohmann::ordered_json;

using boost_log::reason;
using boost_log::runDetached;
using boost_log::today;
using vrel::async::cancelTimer;

namespace {

// Prefix for this file's log lines, taken once from boost_log::tag() when the file's statics are
// initialised.
const QString kHomeControllerTag = boost_log::tag();

// Names a mode code for event fields and logs: 1 gives "global" and every other value, including
// 2, gives "smart".
QString modeName(qint64 mode)
{
    return mode == 1 ? QStringLiteral("global") : QStringLiteral("smart");
}

} // namespace

// Returns nullopt only when the registry has no BoostSession, because Parts holds the session by
// reference. Every other part may stay null, and the bootstrap's parts come from
// HomeBootstrap::Parts::fromRegistry.
std::optional<HomeController::Parts> HomeController::Parts::fromRegistry(DependencyRegistry &registry)
{
    BoostSession *boost = registry.find<BoostSession>();
    if (boost == nullptr)
        return std::nullopt;
    Parts parts{*boost, HomeBootstrap::Parts::fromRegistry(registry)};
    parts.power = registry.find<PowerButton>();
    parts.targets = registry.find<ClickTargets>();
    parts.support = registry.find<SupportPages>();
    return parts;
}

// The initialisers copy users, messages and init out of parts.bootstrap before _bootstrap moves
// it. This works only because _bootstrap is declared after those members, so reordering the member
// declarations would read a moved-from Parts.
HomeController::HomeController(Parts parts, QObject *parent)
    : QObject(parent), _session(parts.session), _users(parts.bootstrap.users), _power(parts.power),
      _targets(parts.targets), _support(parts.support), _messages(parts.bootstrap.messages),
      _init(parts.bootstrap.init), _bootstrap(parts.session, std::move(parts.bootstrap))
{
    connect(&_session, &BoostSession::stateChanged, this, &HomeController::_onStateChanged);
    // connectedChanged drives both isConnected (and through it glow and statusDotColor) and
    // statusText, which depends on whether the session is connected.
    connect(&_session, &BoostControl::connectedChanged, this, [this] {
        emit isConnectedChanged();
        emit statusTextChanged();
    });
    // Elapsed changes only touch the status text; the minute count has its own notification from
    // the stopwatch.
    connect(&_session, &BoostSession::elapsedChanged, this, &HomeController::statusTextChanged);
    connect(&_session.connectedStopWatch(), &BoostStopwatch::minuteChanged, this,
            &HomeController::connectedMinutesChanged);
    connect(&_session, &BoostSession::freeTrialSecondsChanged, this, &HomeController::freeTrialSecondsChanged);
    // The info card is built from freeTrialSeconds(), so a count-down tick must also refresh the
    // card.
    connect(&_session, &BoostSession::freeTrialSecondsChanged, this, &HomeController::infoCardChanged);
    connect(&_session.catalogue(), &RouteCatalogue::selectedRouteChanged, this, &HomeController::lineChanged);
    // Only a stop that asks for evaluation schedules the rating prompt, kRatingDelay (200 ms)
    // later. The QPointer is passed as the coroutine's parameter so it lives in the coroutine
    // frame; a lambda capture would not outlive the lambda object.
    connect(&_session, &BoostSession::stopped, this, [this](bool showEvaluation) {
        if (!showEvaluation)
            return;
        runDetached(
            [](QPointer<HomeController> home) -> QCoro::Task<> {
                co_await Clock::instance().sleep(kRatingDelay);
                if (!home.isNull())
                    co_await home->_showEvaluationDialog();
            }(this),
            QStringLiteral("评价弹窗失败: "));
    });
    connect(&_bootstrap, &HomeBootstrap::noticeTextChanged, this, &HomeController::noticeTextChanged);
    connect(&_bootstrap, &HomeBootstrap::userStatusChanged, this, &HomeController::userStatusChanged);
    connect(&_bootstrap, &HomeBootstrap::bannerListChanged, this, &HomeController::bannerListChanged);
    connect(&_bootstrap, &HomeBootstrap::infoCardChanged, this, &HomeController::infoCardChanged);
    // The start-up configuration decides showLineAndMode, so the row's visibility is re-read
    // whenever the watcher's callback fires.
    if (_init != nullptr)
        _init->watchStartupConfig(this, [this] { emit showLineAndModeChanged(); });
    // The mode text reads the user's selectModel and the info card reads the user's info, so one
    // user-state change refreshes both.
    if (UserManager *manager = _users) {
        connect(manager, &UserManager::userStateChanged, this, &HomeController::modeChanged);
        connect(manager, &UserManager::userStateChanged, this, &HomeController::infoCardChanged);
    }
    // Catches a transition already under way at construction, so the dots start without waiting
    // for stateChanged, and seeds _wasInTransition for _onStateChanged.
    _wasInTransition = isInTransitionState();
    if (_wasInTransition)
        _startConnectingAnimation();
    // Until this finishes, _channel is empty and showLineAndMode is judged for an empty channel.
    runDetached(_loadChannel(), QStringLiteral("读取渠道失败: "));
}

HomeController::~HomeController()
{
    cancelTimer(_dotsTimer);
}

QCoro::Task<> HomeController::_loadChannel()
{
    QPointer<HomeController> self(this);
    const QString channel = co_await DeviceUtils::getChannel();
    // Emits only on a real change, and does nothing if the controller was destroyed during the
    // await.
    if (self.isNull() || channel == _channel)
        co_return;
    _channel = channel;
    emit showLineAndModeChanged();
}

// ---- State ----

void HomeController::_onStateChanged()
{
    // Any state change inside a transition restarts the dots from empty. The dots stop only on the
    // edge out of a transition, so repeated idle or connected states emit nothing extra for them.
    const bool transition = isInTransitionState();
    if (transition)
        _startConnectingAnimation();
    else if (_wasInTransition)
        _stopConnectingAnimation();
    _wasInTransition = transition;
    emit statusChanged();
    emit powerLabelChanged();
}

QString HomeController::powerLabel() const
{
    return HomeScreenModel::powerLabel(status(), _connectingDots);
}

QString HomeController::statusText() const
{
    // The elapsed value comes from the connected stopwatch in milliseconds; HomeScreenModel
    // decides how it shows for the connected flag.
    return HomeScreenModel::statusText(isConnected(), _session.connectedStopWatch().elapsedMs());
}

QString HomeController::statusIcon() const
{
    return HomeScreenModel::statusPicture(status());
}

bool HomeController::speedAnimation() const
{
    // True exactly when HomeScreenModel picks the speed-animation icon for the current status
    // code.
    return HomeScreenModel::statusIcon(status()) == HomeScreenModel::StatusIcon::speedAnimation;
}

bool HomeController::glow() const
{
    return HomeScreenModel::glows(isConnected());
}

QString HomeController::statusDotColor() const
{
    return HomeScreenModel::dotColor(isConnected());
}

// Without a user manager the card is default-constructed. Otherwise it combines the user's info,
// the VIP notice, the stored agreement flag and the free-trial seconds.
HomeScreenModel::InfoCard HomeController::infoCard() const
{
    UserManager *manager = _users;
    if (manager == nullptr)
        return {};
    return HomeScreenModel::infoCard(manager->userInfo(), manager->vipNotice(), SPUtils::getBool(kAgreementKey),
                                     freeTrialSeconds());
}

bool HomeController::showLineAndMode() const
{
    // Without the bootstrap no configuration hides them.
    return _init == nullptr || !_init->startupConfig().isHideLineAndModeSelect(_channel);
}

QString HomeController::lineName() const
{
    return _session.catalogue().selectedRoute().vpnRegionEnd.value_or(QString());
}

// Falls back to 2 when there is no user manager, so a guest is treated as smart mode.
qint64 HomeController::_currentMode() const
{
    return _users != nullptr ? _users->selectModel() : 2;
}

QString HomeController::modeText() const
{
    // Only code 1 shows "全局"; any other code shows "智能", matching modeName.
    return _currentMode() == 1 ? QStringLiteral("全局") : QStringLiteral("智能");
}

// ---- Lifecycle ----

void HomeController::onInit()
{
    Log::i(kHomeControllerTag + QStringLiteral("HomeController 初始化开始"));
    // The window flag is synced to the lifecycle's current state before the bootstrap starts, so
    // windowInView is right even if no lifecycle change ever arrives.
    AppLifecycle &lifecycle = AppLifecycle::instance();
    lifecycle.addObserver(this);
    _followWindow(lifecycle.state());
    runDetached(initAppInfo(false), QStringLiteral("首页初始化失败: "));
}

void HomeController::onClose()
{
    _stopConnectingAnimation();
}

void HomeController::didChangeAppLifecycleState(AppLifecycleState state)
{
    Log::i(kHomeControllerTag + QStringLiteral("didChangeAppLifecycleState: ") + ::toString(state));
    _followWindow(state);
    // A resume also counts as the page being seen and reports viewHomePage again.
    if (state == AppLifecycleState::resumed)
        onPageVisible();
}

void HomeController::_followWindow(AppLifecycleState state)
{
    // Hidden to the tray, minimised or gone: nothing on the screen is seen.
    const bool inView = state == AppLifecycleState::resumed || state == AppLifecycleState::inactive;
    // An inactive window still counts as in view. The flag and its signal change only when the
    // in-view value flips.
    if (inView == _windowInView)
        return;
    _windowInView = inView;
    emit windowInViewChanged();
}

void HomeController::onPageVisible()
{
    Log::i(kHomeControllerTag + QStringLiteral("onPageVisible"));
    reportEvent(EventConst::viewHomePage);
}

// ---- Connecting dots ----

void HomeController::_startConnectingAnimation()
{
    // Cancels any earlier timer first, so repeated starts never leave two timers stepping the
    // dots.
    cancelTimer(_dotsTimer);
    if (!_connectingDots.isEmpty()) {
        _connectingDots.clear();
        emit connectingDotsChanged();
        emit powerLabelChanged();
    }
    QPointer<HomeController> self(this);
    _dotsTimer = Clock::instance().schedule(
        300ms,
        [self] {
            if (self.isNull())
                return;
            // Each tick appends a dot until there are three, then clears them: "", ".", "..",
            // "...", "" and round again.
            if (self->_connectingDots.size() < 3)
                self->_connectingDots += QLatin1Char('.');
            else
                self->_connectingDots.clear();
            emit self->connectingDotsChanged();
            emit self->powerLabelChanged();
        },
        this, true);
}

void HomeController::_stopConnectingAnimation()
{
    // Cancels the timer even when there are no dots, but emits only if dots were showing.
    cancelTimer(_dotsTimer);
    if (_connectingDots.isEmpty())
        return;
    _connectingDots.clear();
    emit connectingDotsChanged();
    emit powerLabelChanged();
}

// ---- The power button ----

void HomeController::tapPower()
{
    // The transition flag is only logged; whether the tap connects is decided by
    // HomeScreenModel::tapConnects on the status code, while the click report is always sent.
    const bool transition = isInTransitionState();
    Log::i(QStringLiteral("PowerButtonWidget tapped: isInTransition=") + Log::boolText(transition));
    runDetached(_reportAccelerateClick(), QStringLiteral("上报加速点击失败: "));
    if (HomeScreenModel::tapConnects(status()))
        runDetached(handleConnect(), QStringLiteral("handleConnect 失败: "));
}

QCoro::Task<> HomeController::_reportAccelerateClick()
{
    // The connected flag and status are read before the await, so the event describes the state at
    // tap time rather than after the geo lookup. The geo version is reported as "null" when no
    // local versions come back.
    const bool connected = isConnected();
    const int code = status();
    auto geo = std::make_shared<GeoManagerV2>();
    const std::optional<GeoManagerV2::Versions> versions = co_await geo->getLocalGeoVersion();
    const QString geoVersion = versions ? GeoManagerV2::versionsText(*versions) : QStringLiteral("null");
    reportEvent(EventConst::accelerateClick,
                Json{{"is_connected", connected}, {"status", code}, {"geo_ver", geoVersion.toStdString()}});
}

QCoro::Task<> HomeController::handleConnect()
{
    QPointer<HomeController> self(this);
    Log::i(kHomeControllerTag + QStringLiteral("handleConnect: isConnected=") + Log::boolText(isConnected()));
    // While connected, this only opens the stop confirmation with empty content. Its callback
    // starts _confirmStop only if the controller still exists, and this coroutine returns without
    // waiting for the answer.
    if (isConnected()) {
        BaseDialogOptions options;
        options.content = QString();
        CommonDialog::showBaseDialog(
            QStringLiteral("取消"),
            [self] {
                if (!self.isNull())
                    runDetached(self->_confirmStop(), QStringLiteral("停止加速失败: "));
            },
            QStringLiteral("确认"), kStopTitle, std::move(options));
        co_return;
    }
    // The gates, then the connect: the way in every connect the user asks
    // for takes.
    if (PowerButton *entry = _power) {
        co_await entry->handleConnect();
        co_return;
    }
    // Without a PowerButton the tap is only logged as an error and nothing connects.
    Log::e(kHomeControllerTag + QStringLiteral("无加速入口，不能连接"));
}

// ---- Stop ----

QCoro::Task<> HomeController::_confirmStop()
{
    const qint64 now = Clock::instance().epochMs();
    const qint64 since = _session.boostStartedAtMs();
    Json params = boostLineFields(_session.catalogue().selectedRoute());
    // Boost time is reported in whole seconds by integer division: started 125400 ms before now
    // gives 125.
    params["accelerate_time"] = (now - since) / 1000;
    reportEvent(EventConst::accelerateStop, params);
    // Stops with true, whereas mode and line changes stop with false.
    runDetached(_session.stop(true), QStringLiteral("断开VPN失败: "));
    co_return;
}

QCoro::Task<> HomeController::_showEvaluationDialog()
{
    // At most once a day, keyed by the date string stored under kEvaluationDateKey, and only after
    // a boost of at least one minute.
    if (_session.lastBoostMinutes() <= 0 || SPUtils::getString(kEvaluationDateKey) == today())
        co_return;
    QPointer<HomeController> self(this);
    const bool praise = co_await HomeStorePraiseState::canShow();
    if (self.isNull())
        co_return;
    // The store-praise path marks itself shown, resets the boost minutes and stores the date
    // before its dialog. The evaluation path does both only after its dialog returns.
    if (praise) {
        co_await HomeStorePraiseState::markShown();
        if (self.isNull())
            co_return;
        _session.resetLastBoostMinutes();
        co_await SPUtils::setString(kEvaluationDateKey, today());
        const bool rate = co_await CommonDialogCatalogue::showStorePraiseDialog();
        if (rate) {
            openAppStoreRating();
            Log::i(QStringLiteral("已五星好评"));
        }
        co_return;
    }
    reportEvent(EventConst::accelerateCommentView);
    const std::optional<DialogDismissArea> result =
        co_await CommonDialogCatalogue::showEvaluateDialog(_session.lastBoostMinutes());
    Log::i(QStringLiteral("提交评价结果：") + (result ? ::toString(*result) : QStringLiteral("null")));
    if (self.isNull())
        co_return;
    _session.resetLastBoostMinutes();
    co_await SPUtils::setString(kEvaluationDateKey, today());
    // Either button counts as a submit; any other dismissal area, or no result, is reported as
    // "cancel" and records nothing.
    const bool submit = result == DialogDismissArea::confirmButton || result == DialogDismissArea::cancelButton;
    reportEvent(EventConst::accelerateCommentAction, Json{{"action", submit ? "submit" : "cancel"}});
    if (submit)
        co_await HomeStorePraiseState::recordSubmittedEvaluation(result == DialogDismissArea::confirmButton);
}

// ---- Line and mode ----

void HomeController::tapMode()
{
    runDetached(changeMode(), QStringLiteral("切换模式失败: "));
}

void HomeController::tapLine()
{
    runDetached(selectLine(), QStringLiteral("切换线路失败: "));
}

QCoro::Task<> HomeController::changeMode()
{
    Log::i(kHomeControllerTag + QStringLiteral("点击选择模式"));
    reportEvent(EventConst::modeClick);
    // Starting or stopping refuses the tap with a toast; a switch already in progress drops the
    // tap silently.
    if (_session.isStarting()) {
        showToast(QStringLiteral("加速启动中，暂时无法切换"));
        Log::i(kHomeControllerTag + QStringLiteral("加速启动中，暂时无法切换模式"));
        co_return;
    }
    if (_session.isStopping()) {
        showToast(QStringLiteral("加速断开中，暂时无法切换"));
        Log::i(kHomeControllerTag + QStringLiteral("加速断开中，暂时无法切换模式"));
        co_return;
    }
    if (_session.isSwitching()) {
        Log::i(kHomeControllerTag + QStringLiteral("正在切换模式中，忽略此次点击"));
        co_return;
    }
    QPointer<HomeController> self(this);
    UserManager *const users = _users;
    // A dismissed picker is still reported, with "cancel" as mode_to.
    const std::optional<int> mode = co_await CommonDialogCatalogue::showModelSelect(int(_currentMode()));
    reportEvent(EventConst::modeAction,
                Json{{"mode_to", mode ? modeName(*mode).toStdString() : std::string("cancel")}});
    if (!mode) {
        Log::i(kHomeControllerTag + QStringLiteral("用户取消选择模式"));
        co_return;
    }
    if (users != nullptr)
        co_await users->updateMode(*mode);
    if (self.isNull())
        co_return;
    emit modeChanged();
    Log::i(kHomeControllerTag + QStringLiteral("选择模式完成, 新模式: mode=") + modeName(*mode));
    // The reconnect reason is marked before the stop so the session can tell this stop from the
    // user's own.
    if (_session.isConnected()) {
        _session.markPendingReconnect(BoostSession::PendingReconnect::changeMode);
        co_await _session.stop(false);
    }
}

QCoro::Task<> HomeController::selectLine()
{
    Log::i(kHomeControllerTag + QStringLiteral("点击选择线路"));
    if (_session.isStarting()) {
        showToast(QStringLiteral("加速启动中，暂时无法切换"));
        Log::i(kHomeControllerTag + QStringLiteral("加速启动中，暂时无法切换线路"));
        co_return;
    }
    if (_session.isStopping()) {
        showToast(QStringLiteral("加速断开中，暂时无法切换"));
        Log::i(kHomeControllerTag + QStringLiteral("加速断开中，暂时无法切换线路"));
        co_return;
    }
    if (_session.isSwitching()) {
        Log::i(kHomeControllerTag + QStringLiteral("正在切换线路中，忽略此次点击"));
        co_return;
    }
    QPointer<HomeController> self(this);
    // An id missing from the line list, or an empty route, is treated the same as cancelling the
    // picker.
    const std::optional<qint64> picked = co_await CommonDialogCatalogue::showLineSelect();
    if (self.isNull())
        co_return;
    const std::optional<RouteInfo> line = picked ? _session.lines().lineById(*picked) : std::nullopt;
    if (!line || line->isEmpty()) {
        Log::i(kHomeControllerTag + QStringLiteral("用户取消选择线路"));
        co_return;
    }
    co_await _session.catalogue().setSelectedRoute(*line);
    if (self.isNull())
        co_return;
    emit lineChanged();
    // The log shows id 0 when the route has no id.
    Log::i(kHomeControllerTag + QStringLiteral("选择线路完成, 新线路: id=") + QString::number(line->id.value_or(0)) +
           QStringLiteral(", name=") + line->name.value_or(QString()));
    if (_session.isConnected()) {
        _session.markPendingReconnect(BoostSession::PendingReconnect::selectLine);
        co_await _session.stop(false);
    }
}

// ---- Home entries ----

QVariantList HomeController::bannerListVariant() const
{
    // Rebuilt on every read from the bootstrap's list, as maps the QML carousel can bind.
    QVariantList out;
    for (const BannerModel &banner : bannerList())
        out.append(banner.toVariantMap());
    return out;
}

void HomeController::bannerExpose(const BannerModel &banner)
{
    // banner_id is sent as a string, empty when the banner has no id.
    reportEvent(EventConst::bannerView,
                Json{{"banner_id", (banner.id ? QString::number(*banner.id) : QString()).toStdString()}});
}

void HomeController::bannerClick(const BannerModel &banner)
{
    reportEvent(EventConst::bannerClick,
                Json{{"banner_id", (banner.id ? QString::number(*banner.id) : QString()).toStdString()}});
    const QString desc = banner.desc.value_or(QString());
    UserManager *manager = _users;
    // The member-tips toast shows only when the banner has text, the user has no free pop-up and
    // fewer than one VIP count, has a uid, and has not seen it yet. The flag is keyed per uid, so
    // each account sees it once.
    if (banner.isMemberTips() && !desc.isEmpty() && manager != nullptr) {
        const UserInfo &user = manager->userInfo();
        const QString uid = user.uid.value_or(QString());
        const QString key = kMemberTipsToastKeyPrefix + uid;
        if (user.freePop.value_or(0) == 0 && user.vipNum.value_or(0) < 1 && !uid.isEmpty() && !SPUtils::getBool(key)) {
            showToast(desc);
            runDetached([](QString k) -> QCoro::Task<> { co_await SPUtils::setBool(k, true); }(key),
                        QStringLiteral("保存提示状态失败: "));
        }
    }
    // The click target is followed whether or not the toast showed; a missing click type or page
    // is passed as 0.
    if (ClickTargets *targets = _targets)
        targets->followClickTarget(int(banner.clickType.value_or(0)), banner.clickUrl,
                                   int(banner.clickPage.value_or(0)));
}

void HomeController::clickHelp()
{
    // The help click is reported even when no support pages are registered.
    reportEvent(EventConst::homepageHelpClick);
    if (SupportPages *support = _support)
        runDetached(support->openHelp(), QStringLiteral("打开帮助失败: "));
}

void HomeController::tapMessage()
{
    runDetached(clickMessageCenter(), QStringLiteral("打开消息中心失败: "));
}

void HomeController::tapGiftClaim()
{
    // Claims only while the card is the gift kind, using the gift time the card carries.
    const HomeScreenModel::InfoCard card = infoCard();
    if (card.kind == HomeScreenModel::InfoCard::gift)
        runDetached(claimGiftMember(card.giftTime), QStringLiteral("领取赠送会员失败: "));
}

QCoro::Task<> HomeController::clickMessageCenter()
{
    reportEvent(EventConst::homeMsgEntryClick);
    // Without a stored agreement the user is asked first. Declining, or the controller going away,
    // stops before navigation; accepting runs the init before opening the message centre.
    if (!SPUtils::getBool(kAgreementKey)) {
        QPointer<HomeController> self(this);
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        if (!agreed || self.isNull())
            co_return;
        co_await initAppInfo(false);
    }
    jump2Page(RouteNames::messageCenter);
}

#include "moc_home_controller.cpp"
