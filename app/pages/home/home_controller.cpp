#include "pages/home/home_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/dialog/common_dialog_error_retry.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/login_entry.h"
#include "core/seams/network_status.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_init.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "desktop/app_terminator.h"
#include "extension/string_extension.h"
#include "network/http_utils.h"
#include "pages/activity/app_activity_service.h"
#include "pages/activity/home_store_praise_state.h"
#include "pages/update/app_update_server.h"
#include "pages/message/message_state.h"
#include "pages/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/init_service.h"
#include "utils/agreement_key.h"
#include "utils/device_utils.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/geo_manager_v2.h"
#include "vpn/network_detector_utils.h"
#include "vpn/vpn_service.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using namespace std::chrono_literals;
using vrel::async::Clock;
using vrel::async::describeError;
using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[HomeController] ");
const QString kCloseAppText = QStringLiteral("请点击“关闭应用”后重新打开");

template<typename Seam>
Seam *seam()
{
    return DependencyRegistry::instance().find<Seam>();
}

UserManager *users()
{
    return DependencyRegistry::instance().find<UserManager>();
}

BoostConnector *connector()
{
    return DependencyRegistry::instance().find<BoostConnector>();
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task),
                               [what](std::exception_ptr e) { Log::e(kTag + what + describeError(e)); });
}

void cancelTimer(std::shared_ptr<vrel::async::TimerHandle> &timer)
{
    if (timer)
        timer->cancel();
    timer.reset();
}

QString today()
{
    return Clock::instance().now().toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

Json reason(const Pair<int, QString> &why)
{
    return Json{{"error_code", why.first}, {"error_description", utf8(why.second)}};
}

QString modeName(qint64 mode)
{
    return mode == 1 ? QStringLiteral("global") : QStringLiteral("smart");
}

qint64 currentMode()
{
    UserManager *manager = users();
    return manager != nullptr ? manager->selectModel() : 2;
}

std::optional<RouteInfo> routeOf(const QVariant &value)
{
    const QJsonObject object = QJsonObject::fromVariantMap(value.toMap());
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return RouteInfo::fromJson(json);
}

} // namespace

HomeController::HomeController(QObject *parent) : BoostControl(parent)
{
    UserManager *manager = users();
    _userStatus = manager != nullptr ? manager->userStatus() : UserStatus::tourist;
    connect(&_connectedStopWatch, &BoostStopwatch::minuteChanged, this, &HomeController::connectedMinutesChanged);
    connect(&_freeTrialCountDown, &BoostCountDown::secondsChanged, this, &HomeController::freeTrialSecondsChanged);
    connect(&_freeTrialCountDown, &BoostCountDown::secondsChanged, this, &HomeController::infoCardChanged);
    connect(&VpnService::instance(), &VpnService::selectedRouteChanged, this, &HomeController::lineChanged);
    connect(&InitSerVice::instance(), &InitSerVice::startConfigChanged, this, &HomeController::showLineAndModeChanged);
    if (manager != nullptr) {
        connect(manager, &UserManager::userStateChanged, this, &HomeController::modeChanged);
        connect(manager, &UserManager::userStateChanged, this, &HomeController::infoCardChanged);
    }
    runDetached(_loadChannel(), QStringLiteral("读取渠道失败: "));
}

QCoro::Task<> HomeController::_loadChannel()
{
    QPointer<HomeController> self(this);
    const QString channel = co_await DeviceUtils::getChannel();
    if (self.isNull() || channel == _channel)
        co_return;
    _channel = channel;
    emit showLineAndModeChanged();
}

HomeController::~HomeController()
{
    cancelTimer(_dotsTimer);
    cancelTimer(_clockTimer);
}

// ---- State ----

QString HomeController::powerLabel() const
{
    return HomeScreenModel::powerLabel(_status, _connectingDots);
}

QString HomeController::statusText() const
{
    return HomeScreenModel::statusText(_isConnected, _connectedStopWatch.elapsedMs());
}

QString HomeController::statusIcon() const
{
    return HomeScreenModel::statusPicture(_status);
}

bool HomeController::speedAnimation() const
{
    return HomeScreenModel::statusIcon(_status) == HomeScreenModel::StatusIcon::speedAnimation;
}

bool HomeController::glow() const
{
    return HomeScreenModel::glows(_isConnected);
}

QString HomeController::statusDotColor() const
{
    return HomeScreenModel::dotColor(_isConnected);
}

HomeScreenModel::InfoCard HomeController::infoCard() const
{
    UserManager *manager = users();
    if (manager == nullptr)
        return {};
    return HomeScreenModel::infoCard(manager->userInfo(), manager->vipNotice(), SPUtils::getBool(kAgreementKey),
                                     _freeTrialCountDown.seconds());
}

bool HomeController::showLineAndMode() const
{
    return !InitSerVice::instance().startConfig().isHideLineAndModeSelect(_channel);
}

QVariantList HomeController::lineListVariant() const
{
    QVariantList out;
    for (const RouteInfo &line : _lineList)
        out.append(line.toVariantMap());
    return out;
}

QString HomeController::lineName() const
{
    return VpnService::instance().selectedRoute().vpnRegionEnd.value_or(QString());
}

QString HomeController::modeText() const
{
    return currentMode() == 1 ? QStringLiteral("全局") : QStringLiteral("智能");
}

QString HomeController::toString(PendingReconnectAction action)
{
    switch (action) {
    case PendingReconnectAction::changeMode:
        return QStringLiteral("PendingReconnectAction.changeMode");
    case PendingReconnectAction::selectLine:
        return QStringLiteral("PendingReconnectAction.selectLine");
    case PendingReconnectAction::none:
        break;
    }
    return QStringLiteral("PendingReconnectAction.none");
}

void HomeController::_setStatus(int status)
{
    if (_status == status)
        return;
    _status = status;
    if (isInTransitionState())
        _startConnectingAnimation();
    else
        _stopConnectingAnimation();
    if (_status == VpnStatus::connected) {
        cancelTimer(_clockTimer);
        QPointer<HomeController> self(this);
        _clockTimer = Clock::instance().schedule(
            1000ms,
            [self] {
                if (!self.isNull())
                    emit self->statusTextChanged();
            },
            this, true);
    } else {
        cancelTimer(_clockTimer);
    }
    emit statusChanged();
    emit powerLabelChanged();
}

void HomeController::_setConnected(bool connected)
{
    if (_isConnected == connected)
        return;
    _isConnected = connected;
    emit connectedChanged(connected);
    emit isConnectedChanged();
    emit statusTextChanged();
}

void HomeController::setBoostState(int status, bool connected)
{
    _setStatus(status);
    _setConnected(connected);
    if (_stopAfterStart && status == VpnStatus::connected && connected) {
        _stopAfterStart = false;
        Log::i(kTag + QStringLiteral("启动中已请求断开，连接成功后立即断开"));
        runDetached(disconnectVpn(false), QStringLiteral("断开VPN失败: "));
    }
}

void HomeController::_setLineList(std::vector<RouteInfo> lines)
{
    _lineList = std::move(lines);
    emit lineListChanged();
}

void HomeController::setHomeLineList(QVariantList lines)
{
    std::vector<RouteInfo> out;
    for (const QVariant &value : lines) {
        if (std::optional<RouteInfo> line = routeOf(value))
            out.push_back(std::move(*line));
    }
    _setLineList(std::move(out));
}

void HomeController::presetFreeTrialCountdown(qint64 seconds)
{
    _freeTrialCountDown.clearPresetTime();
    _freeTrialCountDown.setPresetSeconds(int(seconds));
    emit freeTrialSecondsChanged();
    emit infoCardChanged();
}

void HomeController::_setNoticeText(QString text)
{
    if (_noticeText == text)
        return;
    _noticeText = std::move(text);
    emit noticeTextChanged();
}

void HomeController::_setUserStatus(UserStatus status)
{
    if (_userStatus == status)
        return;
    _userStatus = status;
    emit userStatusChanged();
}

// ---- Lifecycle ----

void HomeController::onInit()
{
    Log::i(kTag + QStringLiteral("HomeController 初始化开始"));
    _trackInitTime = Clock::instance().epochMs();
    AppLifecycle::instance().addObserver(this);
    runDetached(initAppInfo(false), QStringLiteral("首页初始化失败: "));
}

void HomeController::onClose()
{
    disconnect(_trialSubscription);
    _stopConnectingAnimation();
    cancelTimer(_clockTimer);
}

void HomeController::didChangeAppLifecycleState(AppLifecycleState state)
{
    Log::i(kTag + QStringLiteral("didChangeAppLifecycleState: ") + ::toString(state));
    if (state == AppLifecycleState::resumed)
        onPageVisible();
}

void HomeController::onPageVisible()
{
    Log::i(kTag + QStringLiteral("onPageVisible"));
    reportEvent(EventConst::viewHomePage);
    _trackInitTime = Clock::instance().epochMs();
}

// ---- Connecting dots ----

void HomeController::_startConnectingAnimation()
{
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
    const bool inTransition = isInTransitionState();
    Log::i(QStringLiteral("PowerButtonWidget tapped: isInTransition=") + boolText(inTransition));
    runDetached(_reportAccelerateClick(), QStringLiteral("上报加速点击失败: "));
    if (HomeScreenModel::tapConnects(_status))
        runDetached(handleConnect(), QStringLiteral("handleConnect 失败: "));
}

QCoro::Task<> HomeController::_reportAccelerateClick()
{
    const bool connected = _isConnected;
    const int status = _status;
    auto geo = std::make_shared<GeoManagerV2>();
    const std::optional<GeoManagerV2::Versions> versions = co_await geo->getLocalGeoVersion();
    const QString geoVersion = versions ? GeoManagerV2::versionsText(*versions) : QStringLiteral("null");
    reportEvent(EventConst::accelerateClick,
                Json{{"is_connected", connected}, {"status", status}, {"geo_ver", utf8(geoVersion)}});
}

QCoro::Task<> HomeController::handleConnect()
{
    QPointer<HomeController> self(this);
    Log::i(kTag + QStringLiteral("handleConnect: isConnected=") + boolText(_isConnected));
    if (_isConnected) {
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
    _minutesAtStop = 0;

    UserManager *manager = users();
    if (manager == nullptr || !manager->isAgreed()) {
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        Log::i(kTag + QStringLiteral("隐私协议弹窗结果: ") + boolText(agreed));
        if (self.isNull())
            co_return;
        if (!agreed) {
            reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noAgreed));
            co_return;
        }
        co_await initAppInfo(false);
        if (self.isNull())
            co_return;
    }
    Log::i(kTag + QStringLiteral("已经同意过隐私协议"));
    manager = users();
    const UserInfo user = manager != nullptr ? manager->userInfo() : UserInfo{};

    if (user.status == 2) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::blocked));
        SyncDialogOptions options;
        options.cancelString = QStringLiteral("查看帮助");
        options.content = QStringLiteral("经核实，该账号多次违反Vrel加速器用户协议，已被限制使用");
        const DialogDismissArea area =
            co_await CommonDialog::showSyncBaseDialog(QStringLiteral("我知道了"), QStringLiteral("账号已被限制使用"),
                                                      std::move(options));
        if (area == DialogDismissArea::cancelButton) {
            if (SupportPages *support = seam<SupportPages>())
                co_await support->openHelp();
        }
        co_return;
    }

    const bool connectable = co_await NetworkDetectorUtils::vpnConnectCheck();
    if (self.isNull())
        co_return;
    if (!connectable) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noNetwork));
        co_return;
    }

    const bool member = user.vip == 2;
    const qint64 freeTrial = user.freeTrial.value_or(0);
    if (!member && freeTrial <= 0) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noFreeTrialOrVip));
        const bool signedIn = manager != nullptr && manager->isLogin();
        const bool lastUser = manager != nullptr && manager->getLastUserInfo().has_value();
        if (signedIn || !lastUser)
            co_await showUseTimeEndDialog(true);
        else
            co_await _showLoginTipsDialog();
        co_return;
    }

    if (user.vipNum.value_or(0) > 0 && user.phoneNum.value_or(QString()).isEmpty()) {
        const bool anyInLine =
            std::any_of(_lineList.begin(), _lineList.end(), [](const RouteInfo &line) { return line.isInLine(); });
        if (!anyInLine) {
            SyncDialogOptions options;
            options.cancelString = QStringLiteral("绑定");
            const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
                QStringLiteral("取消"), QStringLiteral("为保障账号安全，请先绑定手机号"), std::move(options));
            if (area == DialogDismissArea::cancelButton)
                jump2Page(QStringLiteral("/bindPhone"), QVariantMap{{QStringLiteral("isForce"), true}});
            co_return;
        }
    }

    if (!member && freeTrial > 0)
        startRemainTimerObs();
    co_await _connectVpnWithCreateConnection();
}

Json HomeController::_lineFields() const
{
    const RouteInfo &line = VpnService::instance().selectedRoute();
    Json fields = Json::object();
    fields["mode"] = utf8(modeName(currentMode()));
    fields["line"] = line.id ? Json(*line.id) : Json(nullptr);
    fields["line_name"] = line.name ? Json(utf8(*line.name)) : Json(nullptr);
    fields["ip"] = line.ip ? Json(utf8(desensitizeIp(*line.ip))) : Json(nullptr);
    return fields;
}

QCoro::Task<> HomeController::_connectVpnWithCreateConnection()
{
    QPointer<HomeController> self(this);
    std::optional<QString> failure;
    try {
        Log::i(kTag + QStringLiteral("加速启动，开始连接VPN流程，线路：") + QString::number(_lineList.size()));
        _stopAfterStart = false;
        BoostConnector *engine = connector();
        if (engine != nullptr)
            engine->setConnectStartTime(Clock::instance().now());
        setBoostState(VpnStatus::starting, false);
        if (_lineList.empty())
            co_await getCanUseRoute();
        if (self.isNull())
            co_return;
        if (!_lineList.empty()) {
            Log::i(kTag + QStringLiteral("开始通知权限检查和config请求"));
            if (GeoFiles *geo = seam<GeoFiles>())
                co_await geo->checkAndUpdateGeoFilesWithCache();
            if (self.isNull())
                co_return;
            engine = connector();
            if (engine == nullptr)
                throw std::runtime_error("no boost engine");
            co_await engine->connectVpn(VpnService::instance().selectedRoute());
        } else {
            Log::i(kTag + QStringLiteral("线路列表为空，无法加速"));
            setBoostState(VpnStatus::idle, false);
            Json params = _lineFields();
            params["error_code"] = -901;
            params["error_description"] = "创建加速时线路列表为空";
            reportEvent(EventConst::accelerateFailConnection, params);
        }
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && !self.isNull())
        co_await _reportFailAndOfferClose(*failure);
}

QCoro::Task<> HomeController::_reportFailAndOfferClose(QString error)
{
    Log::e(kTag + QStringLiteral("连接VPN流程失败兜底: ") + error);
    setBoostState(VpnStatus::idle, false);
    Json params = _lineFields();
    params["error_code"] = -999;
    params["error_description"] = utf8(QStringLiteral("加速代码抛出异常：") + error);
    reportEvent(EventConst::accelerateFailConnection, params);
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("关闭应用");
    options.content = kCloseAppText;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("我知道了"), QStringLiteral("加速启动异常"), std::move(options));
    if (area == DialogDismissArea::cancelButton)
        co_await AppTerminator::terminateApp();
}

QCoro::Task<bool> HomeController::getCanUseRoute()
{
    QPointer<HomeController> self(this);
    const RouteList result = co_await VpnService::instance().getCanUseRoute();
    if (result.isEmpty()) {
        SyncDialogOptions options;
        options.cancelString = QStringLiteral("关闭应用");
        options.content = kCloseAppText;
        const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
            QStringLiteral("我知道了"), QStringLiteral("线路获取失败"), std::move(options));
        if (area == DialogDismissArea::cancelButton)
            co_await AppTerminator::terminateApp();
    }
    if (self.isNull())
        co_return false;
    _setLineList(result.lines());
    co_return !_lineList.empty();
}

// ---- Stop ----

QCoro::Task<> HomeController::_confirmStop()
{
    BoostConnector *engine = connector();
    const qint64 now = Clock::instance().epochMs();
    qint64 since = now;
    const QString successTime = engine != nullptr ? engine->connectSuccessTime() : QString();
    if (!successTime.isEmpty()) {
        bool ok = false;
        const qint64 value = successTime.toLongLong(&ok);
        since = ok ? value : now;
    } else if (engine != nullptr && engine->connectStartTime()) {
        since = engine->connectStartTime()->toMSecsSinceEpoch();
    }
    Json params = _lineFields();
    params["accelerate_time"] = (now - since) / 1000;
    reportEvent(EventConst::accelerateStop, params);
    runDetached(disconnectVpn(true), QStringLiteral("断开VPN失败: "));
    co_return;
}

QCoro::Task<> HomeController::disconnectVpn(bool showEvaluation)
{
    if (!_isConnected) {
        if (_status == VpnStatus::starting) {
            co_await _stopAttemptInProgress(showEvaluation);
            co_return;
        }
        Log::i(kTag + QStringLiteral("当前已处于断开状态"));
        co_return;
    }
    Log::i(kTag + QStringLiteral("开始断开VPN"));
    QPointer<HomeController> self(this);
    BoostConnector *engine = connector();
    std::optional<QString> failure;
    try {
        setBoostState(VpnStatus::stopping, false);
        Log::i(kTag + QStringLiteral("设置VPN状态为断开中(5)"));
        if (engine != nullptr)
            engine->startStopTimeoutTimer();
        if (_freeTrialCountDown.isRunning()) {
            Log::i(kTag + QStringLiteral("断开中，停止体验时长计时器"));
            _freeTrialCountDown.stop();
        }
        if (engine != nullptr)
            engine->markUserRequestedDisconnect();
        _stopTimer();
        if (engine == nullptr)
            throw std::runtime_error("no boost engine");
        co_await engine->disConnectVpn();
        if (self.isNull())
            co_return;
        if (showEvaluation) {
            runDetached(
                [](QPointer<HomeController> home) -> QCoro::Task<> {
                    co_await Clock::instance().sleep(200ms);
                    if (!home.isNull())
                        co_await home->_showEvaluationDialog();
                }(self),
                QStringLiteral("评价弹窗失败: "));
        }
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && !self.isNull()) {
        Log::e(kTag + QStringLiteral("断开VPN失败: ") + *failure);
        if (BoostConnector *current = connector())
            current->stopStopTimeoutTimer();
        setBoostState(VpnStatus::idle, false);
        clearPendingReconnect();
    }
}

// A stop while a connect is starting (a logout, a device limit, an account
// deletion): the creation in progress is cancelled and the engine's stop runs
// at once; should the proxy still come up, setBoostState stops it again.
QCoro::Task<> HomeController::_stopAttemptInProgress(bool)
{
    Log::i(kTag + QStringLiteral("启动中请求断开，取消本次加速"));
    QPointer<HomeController> self(this);
    _stopAfterStart = true;
    BoostConnector *engine = connector();
    setBoostState(VpnStatus::stopping, false);
    if (engine == nullptr)
        co_return;
    engine->startStopTimeoutTimer();
    engine->markUserRequestedDisconnect();
    VpnService::instance().cancelCurrentConnect();
    std::optional<QString> failure;
    try {
        co_await engine->disConnectVpn();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (failure && !self.isNull()) {
        Log::e(kTag + QStringLiteral("断开VPN失败: ") + *failure);
        engine->stopStopTimeoutTimer();
        setBoostState(VpnStatus::idle, false);
        clearPendingReconnect();
    }
}

void HomeController::_stopTimer()
{
    _minutesAtStop = _connectedStopWatch.minutes();
    _connectedStopWatch.stop();
}

void HomeController::clearPendingReconnect()
{
    _pendingReconnectAction = PendingReconnectAction::none;
    _isReconnectRunning = false;
    _isSwitching = false;
}

QCoro::Task<> HomeController::_showEvaluationDialog()
{
    if (_minutesAtStop <= 0 || SPUtils::getString(kEvaluationDateKey) == today())
        co_return;
    QPointer<HomeController> self(this);
    const bool praise = co_await HomeStorePraiseState::canShow();
    if (self.isNull())
        co_return;
    if (praise) {
        co_await HomeStorePraiseState::markShown();
        if (self.isNull())
            co_return;
        _minutesAtStop = 0;
        co_await SPUtils::setString(kEvaluationDateKey, today());
        const bool rate = co_await CommonDialogCatalogue::showStorePraiseDialog();
        if (rate) {
            openAppStoreRating();
            Log::i(QStringLiteral("已五星好评"));
        }
        co_return;
    }
    reportEvent(EventConst::accelerateCommentView);
    const std::optional<DialogDismissArea> result = co_await CommonDialogCatalogue::showEvaluateDialog(_minutesAtStop);
    Log::i(QStringLiteral("提交评价结果：") + (result ? ::toString(*result) : QStringLiteral("null")));
    if (self.isNull())
        co_return;
    _minutesAtStop = 0;
    co_await SPUtils::setString(kEvaluationDateKey, today());
    const bool submit =
        result == DialogDismissArea::confirmButton || result == DialogDismissArea::cancelButton;
    reportEvent(EventConst::accelerateCommentAction, Json{{"action", submit ? "submit" : "cancel"}});
    if (submit)
        co_await HomeStorePraiseState::recordSubmittedEvaluation(result == DialogDismissArea::confirmButton);
}

// ---- Free trial ----

void HomeController::startRemainTimerObs()
{
    disconnect(_trialSubscription);
    _trialSubscription = connect(&_freeTrialCountDown, &BoostCountDown::secondsChanged, this, [this](int seconds) {
        runDetached(_onTrialSeconds(seconds), QStringLiteral("体验时长结束处理失败: "));
    });
}

QCoro::Task<> HomeController::_onTrialSeconds(int seconds)
{
    Log::i(kTag + QStringLiteral("试用时长剩余时间=") + QString::number(seconds) + QStringLiteral(", 上次=") +
           QString::number(_lastRemainingSeconds));
    if (seconds >= 1) {
        _lastRemainingSeconds = seconds;
        co_return;
    }
    if (seconds == _lastRemainingSeconds)
        co_return;
    const bool running = _freeTrialCountDown.isRunning();
    Log::i(kTag + QStringLiteral("isConnected=") + boolText(_isConnected) + QStringLiteral(", isRunning=") +
           boolText(running));
    if (!_isConnected || !running)
        co_return;
    Log::i(kTag + QStringLiteral("试用时长已结束，操作即将执行"));
    QPointer<HomeController> self(this);
    if (UserManager *manager = users())
        co_await manager->updateFreeTrial(0);
    if (self.isNull())
        co_return;
    _freeTrialCountDown.stop();
    _freeTrialCountDown.clearPresetTime();
    runDetached(showUseTimeEndDialog(false), QStringLiteral("无时长弹窗失败: "));
    co_await Clock::instance().sleep(200ms);
    if (!self.isNull())
        co_await disconnectVpn(false);
}

QCoro::Task<> HomeController::showUseTimeEndDialog(bool isJump)
{
    if (isJump) {
        jump2Page(RouteNames::membership);
        co_return;
    }
    const bool toStore = co_await CommonDialogCatalogue::showNoFreeTimeDialog();
    if (!toStore)
        co_return;
    if (TabSwitcher *tabs = seam<TabSwitcher>())
        co_await tabs->switchToTab(1, QStringLiteral("no_time_popup"));
}

QCoro::Task<> HomeController::_showLoginTipsDialog()
{
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("登录账号");
    options.content = QStringLiteral("已有会员账号，请登录");
    options.showCloseButton = true;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("游客购买"), QStringLiteral("开通会员可加速"), std::move(options));
    if (area == DialogDismissArea::cancelButton)
        _handleLogin();
    else if (area == DialogDismissArea::confirmButton)
        co_await showUseTimeEndDialog(true);
}

void HomeController::_handleLogin()
{
    UserManager *manager = users();
    if (manager != nullptr && manager->isLogin())
        return;
    if (LoginEntry *login = seam<LoginEntry>())
        login->startLogin(RouteNames::main);
    else
        Log::e(kTag + QStringLiteral("无登录入口，无法登录"));
}

// ---- Home bootstrap ----

void HomeController::_attachStatusListener()
{
    if (_listenerAttached)
        return;
    if (BoostConnector *engine = connector()) {
        _listenerAttached = true;
        engine->setupVpnChannelListener();
    }
}

QCoro::Task<> HomeController::initAppInfo(bool isForce)
{
    co_await _runAppInfo(isForce);
}

QCoro::Task<bool> HomeController::_runAppInfo(bool isForce)
{
    if (!SPUtils::getBool(kAgreementKey))
        co_return true;
    QPointer<HomeController> self(this);
    const qint64 start = Clock::instance().monotonicMs();
    co_await InitUtils::initAfterAgreement();
    const bool startConfig = co_await InitSerVice::instance().getStartupConfig();
    if (self.isNull())
        co_return false;
    // Background node probing, from the loaded configuration (not awaited).
    if (startConfig) {
        if (NodeProbes *probes = seam<NodeProbes>())
            probes->schedule(InitSerVice::instance().startConfig());
    }
    const std::optional<NewVersionModel> update = co_await AppUpdateServer::instance().checkUpdatePre();
    if (self.isNull())
        co_return false;
    _attachStatusListener();
    const std::optional<InitInfo> info = co_await _init(update, isForce);
    if (self.isNull())
        co_return info.has_value();
    _setNoticeText(info && info->copyWrite ? *info->copyWrite : QString());
    emit infoCardChanged();
    const std::optional<std::vector<BannerModel>> banners = co_await AppActivityService::instance().requestBanner();
    if (self.isNull())
        co_return info.has_value();
    if (banners && !banners->empty()) {
        _bannerList = *banners;
        emit bannerListChanged();
    }
    if (PopupScheduler *popups = seam<PopupScheduler>())
        popups->handlePop(RouteNames::main);
    auto result = [](bool ok) { return ok ? "success" : "failed"; };
    const Json params{{"time", (Clock::instance().monotonicMs() - start) / 1000},
                      {"result",
                       {{"init", result(info.has_value())},
                        {"startConfigResult", result(startConfig)},
                        {"lineList", result(!_lineList.empty())},
                        {"bannerList", result(banners.has_value())},
                        {"checkUpdate", result(update.has_value())}}}};
    reportEvent(EventConst::homepageInit, params, true);
    co_return info.has_value();
}

QCoro::Task<std::optional<InitInfo>> HomeController::_init(std::optional<NewVersionModel> update, bool isForce)
{
    QPointer<HomeController> self(this);
    bool timedOut = false;
    NetworkStatus *network = seam<NetworkStatus>();
    bool noNetwork = false;
    if (network != nullptr)
        noNetwork = co_await network->isNoNetwork();
    std::optional<InitInfo> info;
    if (!noNetwork) {
        try {
            info = co_await InitSerVice::instance().getInitInfo(isForce, InitSerVice::kMaxRetries);
        } catch (const InitTimeoutError &) {
            timedOut = true;
        } catch (...) {
            Log::e(kTag + QStringLiteral("init 接口异常: ") + describeError(std::current_exception()));
        }
    }
    if (self.isNull())
        co_return std::nullopt;

    if (!info) {
        Log::i(kTag + QStringLiteral("init 接口失败，设置为游客状态, isTimeout=") + boolText(timedOut) +
               QStringLiteral(", isNotNetwork=") + boolText(noNetwork));
        _setUserStatus(UserStatus::tourist);
        const Pair<int, QString> failure = noNetwork ? Pair<int, QString>{-1, QStringLiteral("无网络")}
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
        std::function<QCoro::Task<bool>()> retry = [self, noNetwork]() -> QCoro::Task<bool> {
            if (!noNetwork || self.isNull())
                co_return true;
            const bool answered = co_await self->_runAppInfo(true);
            co_return answered;
        };
        std::function<QCoro::Task<bool>()> giveUp = []() -> QCoro::Task<bool> { co_return false; };
        runDetached(
            [](QCoro::Task<bool> prompt) -> QCoro::Task<> { co_await std::move(prompt); }(
                CommonDialogErrorRetry::showRetry<bool>(giveUp, kInitRetryFlag, retry, title, options)),
            QStringLiteral("初始化重试失败: "));
        co_return std::nullopt;
    }

    MessageState::refreshUnreadIfRegistered();
    Log::i(kTag + QStringLiteral("init 接口成功: ") +
           (info->userInfo ? info->userInfo->nickname.value_or(QString()) : QString()));
    const RouteList lines = co_await VpnService::instance().getCanUseRoute();
    if (self.isNull())
        co_return info;
    _setLineList(lines.lines());
    if (AccessLogReport *accessLog = seam<AccessLogReport>())
        runDetached(accessLog->checkXrayAccessLogUpload(), QStringLiteral("访问日志检查失败: "));
    // A mandatory update's dialog never closes: the start-up stays here.
    if (update) {
        co_await AppUpdateServer::instance().showUpdateDialog(*update);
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

QCoro::Task<> HomeController::_showMemberEndOrExpiredTipsDialog(InitInfo info)
{
    if (!info.vipNotice)
        co_return;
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
    if (TabSwitcher *tabs = seam<TabSwitcher>())
        co_await tabs->switchToTab(1, std::nullopt);
}

QCoro::Task<> HomeController::_checkMemberStatus(InitInfo info)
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
    if (freeTrial > 0 && _userStatus != UserStatus::member && !_freeTrialCountDown.isRunning()) {
        Log::i(kTag + QStringLiteral("用户信息获取成功，有使用时长，开始设置倒计时：") + QString::number(freeTrial));
        presetFreeTrialCountdown(freeTrial);
    }
    if (user && user->status == 2 && _isConnected)
        co_await disconnectVpn(true);
}

QCoro::Task<> HomeController::_handleGiftMember(InitInfo info)
{
    if (!info.userInfo)
        co_return;
    const UserInfo &user = *info.userInfo;
    const qint64 giftTime = user.giftTime.value_or(0);
    if (user.vip == 2 || giftTime <= 0)
        co_return;
    if (user.freePop == 1) {
        if (ServiceInit *init = seam<ServiceInit>())
            runDetached([](ServiceInit *service) -> QCoro::Task<> { co_await service->updateUserInfo(); }(init),
                        QStringLiteral("刷新用户信息失败: "));
        co_await CommonDialogCatalogue::showGiftClaimDialog(int(giftTime), true);
    } else if (user.freePop == 2) {
        co_await claimGiftMember(giftTime);
    }
}

QCoro::Task<> HomeController::claimGiftMember(qint64 giftTime)
{
    if (_isClaimingGift)
        co_return;
    QPointer<HomeController> self(this);
    const bool claim = co_await CommonDialogCatalogue::showGiftClaimDialog(int(giftTime), false);
    if (!claim || self.isNull())
        co_return;
    _isClaimingGift = true;
    std::exception_ptr error;
    try {
        const ApiResponse<Json> response = co_await HttpUtils::instance().post(kGiftClaimPath);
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
            ServiceInit *init = seam<ServiceInit>();
            bool refreshed = false;
            if (init != nullptr)
                refreshed = co_await init->updateUserInfo();
            Log::e(kTag + QStringLiteral("赠送会员领取成功，用户信息刷新结果=") + boolText(refreshed));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (!self.isNull())
        _isClaimingGift = false;
    if (error)
        std::rethrow_exception(error);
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
    Log::i(kTag + QStringLiteral("点击选择模式"));
    reportEvent(EventConst::modeClick);
    if (isVpnStarting()) {
        showToast(QStringLiteral("加速启动中，暂时无法切换"));
        Log::i(kTag + QStringLiteral("加速启动中，暂时无法切换模式"));
        co_return;
    }
    if (isVpnDisconnecting()) {
        showToast(QStringLiteral("加速断开中，暂时无法切换"));
        Log::i(kTag + QStringLiteral("加速断开中，暂时无法切换模式"));
        co_return;
    }
    if (_isSwitching) {
        Log::i(kTag + QStringLiteral("正在切换模式中，忽略此次点击"));
        co_return;
    }
    QPointer<HomeController> self(this);
    const std::optional<int> mode = co_await CommonDialogCatalogue::showModelSelect(int(currentMode()));
    reportEvent(EventConst::modeAction,
                Json{{"mode_to", mode ? utf8(modeName(*mode)) : std::string("cancel")}});
    if (!mode) {
        Log::i(kTag + QStringLiteral("用户取消选择模式"));
        co_return;
    }
    if (UserManager *manager = users())
        co_await manager->updateMode(*mode);
    if (self.isNull())
        co_return;
    emit modeChanged();
    Log::i(kTag + QStringLiteral("选择模式完成, 新模式: mode=") + modeName(*mode));
    if (_isConnected) {
        _isSwitching = true;
        _markPendingReconnect(PendingReconnectAction::changeMode);
        co_await disconnectVpn(false);
    }
}

QCoro::Task<> HomeController::selectLine()
{
    Log::i(kTag + QStringLiteral("点击选择线路"));
    if (isVpnStarting()) {
        showToast(QStringLiteral("加速启动中，暂时无法切换"));
        Log::i(kTag + QStringLiteral("加速启动中，暂时无法切换线路"));
        co_return;
    }
    if (_status == VpnStatus::stopping) {
        showToast(QStringLiteral("加速断开中，暂时无法切换"));
        Log::i(kTag + QStringLiteral("加速断开中，暂时无法切换线路"));
        co_return;
    }
    if (_isSwitching) {
        Log::i(kTag + QStringLiteral("正在切换线路中，忽略此次点击"));
        co_return;
    }
    QPointer<HomeController> self(this);
    const std::optional<QVariant> picked = co_await CommonDialogCatalogue::showLineSelect();
    std::optional<RouteInfo> line = picked ? routeOf(*picked) : std::nullopt;
    if (!line || line->isEmpty()) {
        Log::i(kTag + QStringLiteral("用户取消选择线路"));
        co_return;
    }
    co_await VpnService::instance().setSelectedRoute(*line);
    if (self.isNull())
        co_return;
    emit lineChanged();
    Log::i(kTag + QStringLiteral("选择线路完成, 新线路: id=") + QString::number(line->id.value_or(0)) +
           QStringLiteral(", name=") + line->name.value_or(QString()));
    if (_isConnected) {
        _isSwitching = true;
        _markPendingReconnect(PendingReconnectAction::selectLine);
        co_await disconnectVpn(false);
    }
}

void HomeController::_markPendingReconnect(PendingReconnectAction action)
{
    _pendingReconnectAction = action;
    _isReconnectRunning = false;
    Log::i(kTag + QStringLiteral("标记待重连动作: ") + toString(action));
}

QCoro::Task<> HomeController::handlePendingReconnect()
{
    if (_pendingReconnectAction == PendingReconnectAction::none)
        co_return;
    if (_isReconnectRunning) {
        Log::i(kTag + QStringLiteral("已有重连任务执行中，忽略重复触发"));
        co_return;
    }
    if (_status != VpnStatus::idle) {
        Log::i(kTag + QStringLiteral("当前VPN未完全断开，暂不重连: status=") + QString::number(_status));
        co_return;
    }
    QPointer<HomeController> self(this);
    _isReconnectRunning = true;
    const PendingReconnectAction action = _pendingReconnectAction;
    _pendingReconnectAction = PendingReconnectAction::none;
    Log::i(kTag + QStringLiteral("VPN已断开，开始执行待重连动作: ") + toString(action));
    _isSwitching = false;
    std::exception_ptr error;
    try {
        co_await _connectVpnWithCreateConnection();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self.isNull())
        _isReconnectRunning = false;
    if (error)
        std::rethrow_exception(error);
}

// ---- Home entries ----

QVariantList HomeController::bannerListVariant() const
{
    QVariantList out;
    for (const BannerModel &banner : _bannerList)
        out.append(banner.toVariantMap());
    return out;
}

void HomeController::bannerExpose(const BannerModel &banner)
{
    reportEvent(EventConst::bannerView, Json{{"banner_id", utf8(banner.id ? QString::number(*banner.id) : QString())}});
}

void HomeController::bannerClick(const BannerModel &banner)
{
    reportEvent(EventConst::bannerClick, Json{{"banner_id", utf8(banner.id ? QString::number(*banner.id) : QString())}});
    const QString desc = banner.desc.value_or(QString());
    UserManager *manager = users();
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
    if (ClickTargets *targets = seam<ClickTargets>())
        targets->followClickTarget(int(banner.clickType.value_or(0)), banner.clickUrl, int(banner.clickPage.value_or(0)));
}

void HomeController::clickHelp()
{
    reportEvent(EventConst::homepageHelpClick);
    if (SupportPages *support = seam<SupportPages>())
        runDetached(support->openHelp(), QStringLiteral("打开帮助失败: "));
}

void HomeController::tapMessage()
{
    runDetached(clickMessageCenter(), QStringLiteral("打开消息中心失败: "));
}

void HomeController::tapGiftClaim()
{
    const HomeScreenModel::InfoCard card = infoCard();
    if (card.kind == HomeScreenModel::InfoCard::gift)
        runDetached(claimGiftMember(card.giftTime), QStringLiteral("领取赠送会员失败: "));
}

QCoro::Task<> HomeController::clickMessageCenter()
{
    reportEvent(EventConst::homeMsgEntryClick);
    if (!SPUtils::getBool(kAgreementKey)) {
        QPointer<HomeController> self(this);
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        if (!agreed || self.isNull())
            co_return;
        co_await initAppInfo(false);
    }
    jump2Page(QStringLiteral("/messageCenter"));
}
