#pragma once

// HomeController: the home tab's controller. It shows the client's boost
// (the boost session) and holds what only the screen does:
//  - handleConnect(): the power button. While connected it only asks
//    "确定要停止加速吗?"; "确认" reports accelerate_stop and stops (the rating
//    prompt may follow). Otherwise it is the registry's PowerButton (the
//    composition root's BoostEntry: the gates, then the session's connect);
//    with none it does not connect.
//  - changeMode()/selectLine(): the pickers; while connected the boost stops
//    and the session reconnects once it is idle again.
//  - The rating prompt 200 ms after a stop asked with it (once a day, after a
//    boost of a minute or more).
//  - The home's start-up with the service (HomeBootstrap), run from onInit;
//    its notice line, banners and user status.
//  - The connecting dots while the boost is starting or stopping.
// What the home screen shows (labels, the status icon, the pill, the
// information card) comes from HomeScreenModel through the properties below;
// the page only binds them. Registered by the "/main" binding over the
// registry's BoostSession. Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/main_tabs.h"
#include "features_shared/activity/banner_model.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/message/message_state.h"
#include "models/user_status.h"
#include "pages/home/home_bootstrap.h"
#include "pages/home/home_screen_model.h"
#include "vpn/boost_session.h"
#include "vpn/line_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class ClickTargets;
class SupportPages;
class UserManager;

class HomeController : public QObject, public HomeScreen, public RegistryLifecycle, public AppLifecycleObserver {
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
    Q_PROPERTY(LineListModel *lines READ lines CONSTANT)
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
    // The window is in view (shown, neither minimised nor in the tray): the
    // screen's animations play only then.
    Q_PROPERTY(bool windowInView READ windowInView NOTIFY windowInViewChanged)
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
    static inline const QString kEvaluationDateKey = QStringLiteral("last_evaluation_date");
    static inline const QString kMemberTipsToastKeyPrefix = QStringLiteral("member_tips_banner_toast_shown_");
    static inline const QString kInitRetryFlag = HomeBootstrap::kInitRetryFlag;
    static inline const QString kStopTitle = QStringLiteral("确定要停止加速吗?");
    static constexpr std::chrono::milliseconds kRatingDelay{200};

    struct Parts {
        // The client's boost the screen shows and drives.
        BoostSession &session;
        // What the home's start-up with the service uses; its user's state
        // is also the screen's (the mode, the information card; none: a
        // guest in the smart mode) and its message store of "/main" the one
        // the badge shows, asked at each use.
        HomeBootstrap::Parts bootstrap;
        // The way into a connect; none: the power button does not connect.
        PowerButton *power = nullptr;
        // Where a banner leads; none: a banner tap leads nowhere.
        ClickTargets *targets = nullptr;
        // The help page; none: nothing opens.
        SupportPages *support = nullptr;

        // None without a boost: a library without one has no home.
        static std::optional<Parts> fromRegistry(DependencyRegistry &registry);
    };

    explicit HomeController(Parts parts, QObject *parent = nullptr);
    ~HomeController() override;

    // ---- State ----
    BoostSession &boost() const { return _session; }
    int status() const { return boostStatusCode(_session.state()); }
    bool isConnected() const { return _session.isConnected(); }
    bool isInTransitionState() const { return inTransition(_session.state()); }
    QString connectingDots() const { return _connectingDots; }
    QString powerLabel() const;
    QString statusText() const;
    int connectedMinutes() const { return _session.connectedStopWatch().minutes(); }
    int freeTrialSeconds() const { return _session.freeTrialCountDown().seconds(); }
    LineListModel *lines() const { return &_session.lines(); }
    QString lineName() const;
    QString modeText() const;
    QString noticeText() const { return _bootstrap.noticeText(); }
    UserStatus userStatus() const { return _bootstrap.userStatus(); }
    int userStatusValue() const { return static_cast<int>(userStatus()); }
    QString statusIcon() const;
    bool speedAnimation() const;
    bool glow() const;
    QString statusDotColor() const;
    bool windowInView() const { return _windowInView; }
    HomeScreenModel::InfoCard infoCard() const;
    int infoKind() const { return infoCard().kind; }
    QString infoPrefix() const { return infoCard().prefix; }
    QString infoValue() const { return infoCard().value; }
    // False under review on the build channels that hide the line and mode row.
    bool showLineAndMode() const;
    MessageState *messageState() const { return _messages(); }
    const std::vector<BannerModel> &bannerList() const { return _bootstrap.bannerList(); }
    QVariantList bannerListVariant() const;

    // ---- The power button ----
    QCoro::Task<> handleConnect();
    // Reports accelerate_click, then handleConnect unless the boost is in
    // transition.
    Q_INVOKABLE void tapPower();
    QCoro::Task<> initAppInfo(bool isForce) { return _bootstrap.initAppInfo(isForce); }
    void onPageVisible();

    // ---- Line and mode ----
    QCoro::Task<> changeMode();
    QCoro::Task<> selectLine();
    Q_INVOKABLE void tapMode();
    Q_INVOKABLE void tapLine();

    // ---- Home entries ----
    QCoro::Task<> claimGiftMember(qint64 giftTime) { return _bootstrap.claimGiftMember(giftTime); }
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

    // ---- HomeScreen ----
    QCoro::Task<> initAppInfo() override { return initAppInfo(false); }
    void homePageVisible() override { onPageVisible(); }

    // ---- Lifecycle ----
    void onInit() override;
    void onClose() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;

signals:
    void statusChanged();
    void isConnectedChanged();
    void connectingDotsChanged();
    void powerLabelChanged();
    void statusTextChanged();
    void connectedMinutesChanged();
    void freeTrialSecondsChanged();
    void lineChanged();
    void modeChanged();
    void noticeTextChanged();
    void userStatusChanged();
    void infoCardChanged();
    void showLineAndModeChanged();
    void bannerListChanged();
    void windowInViewChanged();

private:
    friend class HomeControllerTestAccess;

    QCoro::Task<> _reportAccelerateClick();
    QCoro::Task<> _loadChannel();
    QCoro::Task<> _confirmStop();
    QCoro::Task<> _showEvaluationDialog();
    void _onStateChanged();
    void _startConnectingAnimation();
    void _stopConnectingAnimation();
    void _followWindow(AppLifecycleState state);
    // 1 global, 2 smart (also without a user state).
    qint64 _currentMode() const;

    BoostSession &_session;
    UserManager *_users;
    PowerButton *_power;
    ClickTargets *_targets;
    SupportPages *_support;
    Lookup<MessageState> _messages;
    ServiceInit *_init = nullptr;
    HomeBootstrap _bootstrap;
    QString _connectingDots;
    std::shared_ptr<vrel::async::TimerHandle> _dotsTimer;
    bool _wasInTransition = false;
    bool _windowInView = true;
    QString _channel;
};
