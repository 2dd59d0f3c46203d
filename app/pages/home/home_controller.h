#pragma once

// HomeController: the home tab's controller and the owner of the boost state
// the whole client sees: the status (VpnStatus), the connected flag, the lines
// the user may use, the reconnect pending after a line or mode change, the
// connected-time count-up and the free-trial count-down, and the home's notice
// line. Registered by the "/main" binding; lives as long as the window.
//
//  - handleConnect(): the power button. While connected it only asks "确定要停止
//    加速吗?"; "确认" reports accelerate_stop and stops. Otherwise the gates run
//    in order (consent, blocked account, connectivity, membership or free
//    trial, phone binding), each refusal reported as
//    accelerate_fail_not_qualified with its reason, then the connect.
//  - disconnectVpn(showEvaluation): the stop entry of every part of the client
//    (BoostControl). Acts while connected, and also while a connect is
//    starting: the attempt is cancelled, the engine's stop runs, and a boost
//    that still comes up afterwards is stopped at once.
//  - initAppInfo(isForce): the home bootstrap once consent is stored: the
//    post-consent start-up, the start-up configuration (a loaded one
//    schedules background node probing, NodeProbes), the update pre-check,
//    the engine's status listener (attached once per engine), the init
//    request with its failure prompt, the line list, the new-version dialog
//    of the pre-check's model, the gift membership, the member status and the
//    membership notices, the notice line, the home banners (a non-empty
//    answer replaces them, else they stay), the "/main" popups and the
//    homepage_init event.
//  - changeMode()/selectLine(): while connected the boost stops and one
//    reconnect is marked; it runs when the status is idle again
//    (handlePendingReconnect, called by the engine).
//
// What the home screen shows (labels, the status icon, the pill, the
// information card) comes from HomeScreenModel through the properties below;
// the page only binds them.
//
// The boost engine is the registry's BoostConnector; the engine moves the
// state through this controller as its BoostHome. Dates of the daily prompts
// come from the library clock, in local time. Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/main_tabs.h"
#include "models/init_info.h"
#include "models/user_status.h"
#include "pages/activity/banner_model.h"
#include "pages/home/home_screen_model.h"
#include "pages/main/app_lifecycle.h"
#include "pages/update/new_version_model.h"
#include "pages/message/message_state.h"
#include "vpn/boost_roles.h"
#include "vpn/route_info.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class HomeController : public BoostControl,
                       public BoostHome,
                       public HomeScreen,
                       public RegistryLifecycle,
                       public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/main\" route")
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool inTransition READ isInTransitionState NOTIFY statusChanged)
    Q_PROPERTY(QString connectingDots READ connectingDots NOTIFY connectingDotsChanged)
    Q_PROPERTY(QString powerLabel READ powerLabel NOTIFY powerLabelChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(int connectedMinutes READ connectedMinutes NOTIFY connectedMinutesChanged)
    Q_PROPERTY(int freeTrialSeconds READ freeTrialSeconds NOTIFY freeTrialSecondsChanged)
    Q_PROPERTY(QVariantList lineList READ lineListVariant NOTIFY lineListChanged)
    Q_PROPERTY(QString lineName READ lineName NOTIFY lineChanged)
    Q_PROPERTY(QString modeText READ modeText NOTIFY modeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeTextChanged)
    Q_PROPERTY(int userStatus READ userStatusValue NOTIFY userStatusChanged)
    // The power button's status icon: a picture name, or empty while the speed
    // animation plays; its glow rings.
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY statusChanged)
    Q_PROPERTY(bool speedAnimation READ speedAnimation NOTIFY statusChanged)
    Q_PROPERTY(bool glow READ glow NOTIFY isConnectedChanged)
    Q_PROPERTY(QString statusDotColor READ statusDotColor NOTIFY isConnectedChanged)
    // The information card (HomeScreenModel::InfoCard).
    Q_PROPERTY(int infoKind READ infoKind NOTIFY infoCardChanged)
    Q_PROPERTY(QString infoPrefix READ infoPrefix NOTIFY infoCardChanged)
    Q_PROPERTY(QString infoValue READ infoValue NOTIFY infoCardChanged)
    Q_PROPERTY(bool showLineAndMode READ showLineAndMode NOTIFY showLineAndModeChanged)
    // The home banners (BannerModel maps); the carousel shows while not empty.
    Q_PROPERTY(QVariantList bannerList READ bannerListVariant NOTIFY bannerListChanged)
    // The message store behind the message icon's badge (registered with "/main").
    Q_PROPERTY(MessageState *messageState READ messageState CONSTANT)

public:
    enum class PendingReconnectAction { none, changeMode, selectLine };

    static inline const QString kEvaluationDateKey = QStringLiteral("last_evaluation_date");
    static inline const QString kMemberEndDateKey = QStringLiteral("memberEndDialogShowDate");
    static inline const QString kMemberExpiredDateKey = QStringLiteral("memberExpiredDialogShowDate");
    static inline const QString kMemberTipsToastKeyPrefix = QStringLiteral("member_tips_banner_toast_shown_");
    static inline const QString kInitRetryFlag = QStringLiteral("init");
    static inline const QString kGiftClaimPath = QStringLiteral("/s/v1/free/get");
    static inline const QString kStopTitle = QStringLiteral("确定要停止加速吗?");

    explicit HomeController(QObject *parent = nullptr);
    ~HomeController() override;

    // ---- State ----
    int status() const override { return _status; }
    bool isConnected() const override { return _isConnected; }
    bool isVpnStarting() const { return _status == VpnStatus::starting || _status == kReconnecting; }
    bool isVpnDisconnecting() const { return _status == VpnStatus::stopping; }
    bool isInTransitionState() const { return isVpnStarting() || isVpnDisconnecting(); }
    QString connectingDots() const { return _connectingDots; }
    QString powerLabel() const;
    QString statusText() const;
    int connectedMinutes() const { return _connectedStopWatch.minutes(); }
    int freeTrialSeconds() const { return _freeTrialCountDown.seconds(); }
    const std::vector<RouteInfo> &lineList() const { return _lineList; }
    QVariantList lineListVariant() const;
    QString lineName() const;
    QString modeText() const;
    QString noticeText() const { return _noticeText; }
    UserStatus userStatus() const { return _userStatus; }
    int userStatusValue() const { return static_cast<int>(_userStatus); }
    QString statusIcon() const;
    bool speedAnimation() const;
    bool glow() const;
    QString statusDotColor() const;
    HomeScreenModel::InfoCard infoCard() const;
    int infoKind() const { return infoCard().kind; }
    QString infoPrefix() const { return infoCard().prefix; }
    QString infoValue() const { return infoCard().value; }
    // False under review on the build channels that hide the line and mode row.
    bool showLineAndMode() const;
    MessageState *messageState() const { return MessageState::registered(); }
    PendingReconnectAction pendingReconnectAction() const { return _pendingReconnectAction; }
    bool isSwitching() const { return _isSwitching; }
    bool isReconnectRunning() const { return _isReconnectRunning; }
    int minutesAtStop() const { return _minutesAtStop; }
    const std::vector<BannerModel> &bannerList() const { return _bannerList; }
    QVariantList bannerListVariant() const;

    // ---- The connect road ----
    QCoro::Task<> handleConnect() override;
    // The power button: reports accelerate_click, then handleConnect unless
    // the home is in transition.
    Q_INVOKABLE void tapPower();
    QCoro::Task<bool> getCanUseRoute() override;
    QCoro::Task<> disconnectVpn(bool showEvaluation = true) override;
    void clearPendingReconnect() override;
    QCoro::Task<> showUseTimeEndDialog(bool isJump = true) override;
    void startRemainTimerObs();
    QCoro::Task<> initAppInfo(bool isForce);
    void onPageVisible();

    // ---- Line and mode ----
    QCoro::Task<> changeMode();
    QCoro::Task<> selectLine();
    QCoro::Task<> handlePendingReconnect() override;
    Q_INVOKABLE void tapMode();
    Q_INVOKABLE void tapLine();

    // ---- Home entries ----
    QCoro::Task<> claimGiftMember(qint64 giftTime);
    // A banner: a BannerModel, or its map.
    void bannerExpose(const BannerModel &banner);
    void bannerClick(const BannerModel &banner);
    Q_INVOKABLE void bannerExpose(const QVariantMap &banner) { bannerExpose(BannerModel::fromVariantMap(banner)); }
    Q_INVOKABLE void bannerClick(const QVariantMap &banner) { bannerClick(BannerModel::fromVariantMap(banner)); }
    Q_INVOKABLE void clickHelp();
    QCoro::Task<> clickMessageCenter();
    Q_INVOKABLE void tapMessage();
    // The gift entry's "点击领取".
    Q_INVOKABLE void tapGiftClaim();

    // ---- BoostHome ----
    void setBoostState(int status, bool connected) override;
    BoostStopwatch &connectedStopWatch() override { return _connectedStopWatch; }
    BoostCountDown &freeTrialCountDown() override { return _freeTrialCountDown; }

    // ---- HomeScreen ----
    QCoro::Task<> initAppInfo() override { return initAppInfo(false); }
    void homePageVisible() override { onPageVisible(); }
    void setHomeLineList(QVariantList lines) override;
    bool isFreeTrialCountdownRunning() const override { return _freeTrialCountDown.isRunning(); }
    void presetFreeTrialCountdown(qint64 seconds) override;

    // ---- Lifecycle ----
    void onInit() override;
    void onClose() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    static QString toString(PendingReconnectAction action);

signals:
    void statusChanged();
    void isConnectedChanged();
    void connectingDotsChanged();
    void powerLabelChanged();
    void statusTextChanged();
    void connectedMinutesChanged();
    void freeTrialSecondsChanged();
    void lineListChanged();
    void lineChanged();
    void modeChanged();
    void noticeTextChanged();
    void userStatusChanged();
    void infoCardChanged();
    void showLineAndModeChanged();
    void bannerListChanged();

private:
    friend class HomeControllerTestAccess;

    static constexpr int kReconnecting = 4;

    // The bootstrap; true when the init request gave an answer (or none was
    // due without consent).
    QCoro::Task<bool> _runAppInfo(bool isForce);
    QCoro::Task<> _connectVpnWithCreateConnection();
    QCoro::Task<> _reportAccelerateClick();
    QCoro::Task<> _loadChannel();
    QCoro::Task<> _reportFailAndOfferClose(QString error);
    QCoro::Task<> _confirmStop();
    QCoro::Task<> _stopAttemptInProgress(bool showEvaluation);
    void _stopTimer();
    QCoro::Task<> _showEvaluationDialog();
    QCoro::Task<> _showLoginTipsDialog();
    void _handleLogin();
    QCoro::Task<> _onTrialSeconds(int seconds);
    QCoro::Task<std::optional<InitInfo>> _init(std::optional<NewVersionModel> update, bool isForce);
    QCoro::Task<> _showMemberEndOrExpiredTipsDialog(InitInfo info);
    QCoro::Task<> _checkMemberStatus(InitInfo info);
    QCoro::Task<> _handleGiftMember(InitInfo info);
    void _markPendingReconnect(PendingReconnectAction action);
    void _startConnectingAnimation();
    void _stopConnectingAnimation();
    void _setStatus(int status);
    void _setConnected(bool connected);
    void _setLineList(std::vector<RouteInfo> lines);
    void _setNoticeText(QString text);
    void _setUserStatus(UserStatus status);
    void _attachStatusListener();
    // The line fields of the connect failure and stop events.
    nlohmann::ordered_json _lineFields() const;

    int _status = VpnStatus::idle;
    bool _isConnected = false;
    QString _connectingDots;
    std::shared_ptr<vrel::async::TimerHandle> _dotsTimer;
    std::shared_ptr<vrel::async::TimerHandle> _clockTimer;
    std::vector<RouteInfo> _lineList;
    UserStatus _userStatus;
    PendingReconnectAction _pendingReconnectAction = PendingReconnectAction::none;
    bool _isReconnectRunning = false;
    bool _isSwitching = false;
    bool _isClaimingGift = false;
    // A stop was asked for while a connect was starting: a boost that comes
    // up afterwards is stopped at once.
    bool _stopAfterStart = false;
    bool _listenerAttached = false;
    BoostStopwatch _connectedStopWatch;
    BoostCountDown _freeTrialCountDown;
    QMetaObject::Connection _trialSubscription;
    int _lastRemainingSeconds = 0;
    int _minutesAtStop = 0;
    qint64 _trackInitTime = 0;
    QString _noticeText;
    QString _channel;
    std::vector<BannerModel> _bannerList;
};
