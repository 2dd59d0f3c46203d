#pragma once

// MembershipController: the state of the membership store, shared by the
// store tab of "/main" and the pushed store page "/membership": the package
// list and its loading state, the selected package and payment channel, the
// promotion countdowns, the discount-coupon offer and its price-cut
// animation, whether the store is visible, and whether it serves the pushed
// page (isJump).
//
// Loading: getVipPackageInfo() reports "noNetWork" without a network, else
// fetches the catalogue: a non-empty list is applied (success), also the
// packages read before an element that does not read; anything else leaves
// the store failed. refreshSkuList() fetches again
// without touching the loading state and keeps the old list unless the new
// one is usable. Applying a list restarts the countdowns, selects the first
// package and runs the coupon check.
//
// Channels: the store offers WeChat Pay (1), Alipay (2) and the Huawei wallet
// (4), each only where the selected package lists it. Selecting a package
// chooses the channel remembered for it when it still offers that one, else
// its first; a package that offers none keeps the channel chosen before, and
// selectPaymentMethod ignores a channel the package does not offer.
//
// Coupon: once the store's server popups have all closed (1 s after the queue
// became empty, or at once when it was empty after the first frame) and while
// the store tab is visible, the first package with a price-cut promotion has
// its coupon shown once per controller. What has been offered and which price
// cut has played are kept by package id, so a reloaded list in another order
// never offers a coupon twice or hides the wrong one.
//
// Countdowns: each package with a timed promotion counts its seconds down
// once a second on the clock; at 0 the package loses its promotion and its
// text goes ("00:00:00" is read from then on).
//
// The pushed page: it serves the pushed page from openSecondaryPage (or a
// creation with {"isJump": true}) until resetJump(); the visit's source
// replaces the tab's, which comes back afterwards (a controller the pushed
// page creates has none). A page view is reported only by onPageVisible, the
// store tab shown. Its back guard handleSecondaryMembershipPageBack() shows
// the exit retention at most twice per calendar day.
//
// The acceleration content description opens through the registry's
// InAppWebPages (nothing opens without one); the agreements are pushed as the
// in-app web page directly.
//
// onClose ends everything the controller started: its countdowns, the delayed
// coupon check, its listener on the popup queue and its lifecycle observer.
// Every timer runs on the clock it was given, with the controller as context.
//
// The store page: the header's texts for the user state (StoreHeader), each
// card's texts and price (cardAt, guarded for a card that outlives a shorter
// list), the payment tiles, the list's scroll targets and which cards are
// fully visible (PackageListGeometry), the taps on the header (a login for a
// guest), a card, the pay button and the agreement row, and the page's
// removal (pageRemoved: resetJump, and the controller goes when that page
// made it).
//
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/network_status.h"
#include "core/seams/usage_events.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/popup/app_pop_service.h"
#include "models/vip_sku_model.h"
#include "models/vrel_pay_type.h"
#include "pages/membership/membership_dialogs.h"
#include "service/vip_service.h"

class UserManager;
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "widgets/chrome/async_action.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class MembershipController : public QObject, public RegistryLifecycle, public StoreTab, public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/main\" route or the store page")
    Q_PROPERTY(LoadingStates::Value loadingState READ loadingState NOTIFY loadingStateChanged)
    // Each package as its JSON map, in the service's order.
    Q_PROPERTY(QVariantList skuList READ skuListData NOTIFY skuListChanged)
    Q_PROPERTY(int selectedSkuIndex READ selectedSkuIndex NOTIFY selectedSkuChanged)
    Q_PROPERTY(QVariantMap selectedSku READ selectedSkuData NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool agreementChecked READ agreementChecked NOTIFY agreementCheckedChanged)
    Q_PROPERTY(int selectedPayPlatform READ selectedPayPlatform NOTIFY selectedPayPlatformChanged)
    // The platform ids the selected package can be paid with here, in its
    // payList's order.
    Q_PROPERTY(QList<int> payPlatforms READ payPlatforms NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool isPopShowed READ isPopShowed NOTIFY isPopShowedChanged)
    Q_PROPERTY(
        QList<int> visibleSkuIndexes READ visibleSkuIndexes WRITE setVisibleSkuIndexes NOTIFY visibleSkuIndexesChanged)
    Q_PROPERTY(QList<int> couponShownIndexes READ couponShownIndexes NOTIFY couponShownIndexesChanged)
    Q_PROPERTY(bool isJump READ isJump NOTIFY isJumpChanged)
    // Position (as text) -> remaining time of a counting-down promotion.
    Q_PROPERTY(QVariantMap packageCountdowns READ packageCountdownsData NOTIFY packageCountdownsChanged)
    // The pinned header: StoreHeader's texts with {"avatar", "isLogin",
    // "loaded" (the package list is not empty)}.
    Q_PROPERTY(QVariantMap header READ header NOTIFY headerChanged)
    // The payment tiles of the selected package: {"id", "title", "icon",
    // "selected", "fullWidth"}.
    Q_PROPERTY(QVariantList payTiles READ payTiles NOTIFY payTilesChanged)
    // The note under the list for the selected package.
    Q_PROPERTY(QString selectedNote READ selectedNote NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool selectedIsSubscription READ selectedIsSubscription NOTIFY selectedSkuChanged)
    // Moves whenever something a card shows may have changed.
    Q_PROPERTY(int cardsRevision READ cardsRevision NOTIFY cardsChanged)
    Q_PROPERTY(AsyncAction *backGuard READ backGuard CONSTANT)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    static inline const QString kExitDateKey = QStringLiteral("secondary_membership_exit_dialog_show_date");
    static inline const QString kExitCountKey = QStringLiteral("secondary_membership_exit_dialog_show_count");
    static constexpr int kExitDialogsPerDay = 2;
    static constexpr std::chrono::milliseconds kPopupsClosedDelay{1000};
    static constexpr std::chrono::milliseconds kNavigationResetDelay{420};
    static constexpr std::chrono::milliseconds kCountdownTick{1000};
    static inline const QString kNoCountdownText = QStringLiteral("00:00:00");

    // What the controller works with. catalogue, store and clock are required.
    struct Parts {
        VipService *catalogue = nullptr;
        SPStore *store = nullptr;
        vrel::async::Clock *clock = nullptr;
        // The server popups queued for the store; none: nothing waits.
        AppPopService *popups = nullptr;
        // The coupon and exit dialogs; none: no coupon is offered and the
        // pushed page closes without the exit retention.
        MembershipDialogs *dialogs = nullptr;
        // Usage events; none: not reported.
        std::shared_ptr<EventReporter> events;
        // Returns to the foreground; none: not followed.
        AppLifecycle *lifecycle = nullptr;
        // The network check; none: a network is taken to be there.
        NetworkStatus *network = nullptr;
        // Whether the main shell is there with the store tab selected; none:
        // it is not.
        std::function<bool()> storeTabSelected;
        // The purchase of this controller's selected package; none: nothing
        // is bought.
        std::function<QCoro::Task<>(MembershipController &)> purchase;
        // The user state the header shows; none: a guest's.
        UserManager *users = nullptr;
        // The login the header starts for a guest; none: no login starts.
        std::function<void(LoginStartOptions)> login;
    };

    // `arguments`: the route's, applied at onInit.
    explicit MembershipController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);
    ~MembershipController() override;

    LoadingState loadingState() const { return _loadingState; }
    const std::vector<VipSkuModel> &skus() const { return _skuList; }
    QVariantList skuListData() const;
    int selectedSkuIndex() const { return _selectedSkuIndex; }
    const VipSkuModel &selectedSku() const { return _selectedSku; }
    QVariantMap selectedSkuData() const;
    bool agreementChecked() const { return _agreementChecked; }
    int selectedPayPlatform() const { return _selectedPayPlatform; }
    QList<int> payPlatforms() const;
    bool isPopShowed() const { return _isPopShowed; }
    QList<int> visibleSkuIndexes() const { return _visibleSkuIndexes; }
    void setVisibleSkuIndexes(const QList<int> &indexes);
    QList<int> couponShownIndexes() const;
    bool isJump() const { return _isJump; }
    QVariantMap packageCountdownsData() const;
    std::optional<QString> jumpFrom() const { return _jumpFrom; }
    bool pageVisible() const { return _pageVisible; }
    bool popupsDone() const { return _popupsDone; }
    // When the store was last shown (ms since the epoch, on the clock).
    qint64 trackInitTimeMs() const { return _trackInitTimeMs; }
    // The controller is there and not closed.
    bool isAlive() const { return _initialised && !_closed; }

    // Lifecycle.
    void onInit() override;
    void onClose() override;
    void didChangeAppLifecycleState(AppLifecycleState state) override;

    // Loading; the first is also the retry of the store's error view.
    Q_INVOKABLE void retryLoad();
    QCoro::Task<> getVipPackageInfo();
    QCoro::Task<> refreshSkuList();

    // Selection.
    Q_INVOKABLE void selectSku(int index);
    Q_INVOKABLE void selectPaymentMethod(int platformId);
    VrelPayType getPayType() const;
    Q_INVOKABLE void agreementClick();
    // The purchase ticks the box once the user agreed in its dialog.
    void setAgreementChecked(bool checked);

    // The store tab shown and hidden (the main shell).
    void onPageVisible();
    void onPageHidden();
    // StoreTab.
    void setMembershipPageSource(std::optional<QString> source) override { _jumpFrom = std::move(source); }
    void membershipPageVisible() override { onPageVisible(); }
    void membershipPageHidden() override { onPageHidden(); }
    void resetAfterNavigation() override { resetPrimaryPageDisplayStateAfterNavigation(); }

    // The pushed page: entered from `from`; its arguments; its disposal.
    void enterSecondaryPage(const QString &from);
    void applyJumpArguments(const QVariant &arguments);
    Q_INVOKABLE void resetJump();
    Q_INVOKABLE void resetPrimaryPageDisplayStateAfterNavigation();
    Q_INVOKABLE void resetPrimaryPageDisplayStateAfterH5ContentVisible();
    // The pushed page's back guard: true lets it close.
    QCoro::Task<bool> handleSecondaryMembershipPageBack();

    // The hosted pages the store links to.
    Q_INVOKABLE void navigateToMembershipAgreement();
    Q_INVOKABLE void navigateToAutoRenewAgreement();
    Q_INVOKABLE void navigateToAccelerationContentInfo();

    // Read by the package cards.
    Q_INVOKABLE QString getPackageCountdownText(int index) const;
    Q_INVOKABLE bool isCouponPopupCompleted(int index) const;
    Q_INVOKABLE void preparePriceCutAnimation(int index);
    Q_INVOKABLE bool canStartPriceCutAnimation(int index) const;
    Q_INVOKABLE bool consumePriceCutAnimation(int index);
    Q_INVOKABLE void initPackageCountdown(int index, qint64 seconds);

    // "HH:mm:ss" with the whole hours not wrapped (at least two digits).
    static QString countdownText(qint64 seconds);

    // ---- The store page ----
    QVariantMap header() const;
    QVariantList payTiles() const;
    QString selectedNote() const;
    bool selectedIsSubscription() const { return _selectedSku.isSubscription(); }
    AsyncAction *backGuard() const { return _backGuard; }
    AsyncAction *retry() const { return _retry; }
    int cardsRevision() const { return _cardsRevision; }
    // The card of `index`: PackageCard's values with {"selected", "counter"
    // (the price counts down now), "showSign", "number"}; {"valid": false}
    // for an index outside the list. A view passes cardsRevision, so that it
    // asks again when it moves.
    Q_INVOKABLE QVariantMap cardAt(int index, int revision = 0) const;
    // "确认协议并续费" for a member, else "确认协议并开通".
    Q_INVOKABLE QString buyButtonText() const;
    Q_INVOKABLE void tapHeader();
    Q_INVOKABLE void tapSku(int index);
    Q_INVOKABLE void tapPay();
    // The purchase of the selected package (the pay button, the exit
    // retention's "stay and buy").
    QCoro::Task<> showPayDialog();
    // Where the list scrolls for a card that is not built (null: it stays),
    // and for one that is.
    Q_INVOKABLE QVariant estimatedOffset(int index, double screenWidth, double scale) const;
    Q_INVOKABLE double centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth) const;
    // Replaces the visible cards from the built cards' boxes ({"index", "x",
    // "width"}, x in the list's own coordinates).
    Q_INVOKABLE void updateVisibleCards(const QVariantList &boxes, double listWidth, bool afterScroll = false);
    // The store page that shows this controller was removed.
    Q_INVOKABLE void pageRemoved();
    // What pageRemoved() also does: the removal of a controller the page made.
    void setReleaseWithPage(std::function<void()> release) { _releaseWithPage = std::move(release); }

signals:
    void loadingStateChanged();
    void skuListChanged();
    void selectedSkuChanged();
    void agreementCheckedChanged();
    void selectedPayPlatformChanged();
    void isPopShowedChanged();
    void visibleSkuIndexesChanged();
    void couponShownIndexesChanged();
    void isJumpChanged();
    void packageCountdownsChanged();
    void headerChanged();
    void cardsChanged();
    void payTilesChanged();
    // The store page and its package list go back to their start.
    void scrollToStart();

private:
    // A package's key in the coupon and price-cut records: its id, or its
    // position for one without an id.
    qint64 _keyOf(int index) const;
    std::optional<int> _indexOfKey(qint64 key) const;
    void _setLoadingState(LoadingState state);
    void _applyList(std::vector<VipSkuModel> list);
    void _restartCountdowns();
    void _stopCountdowns();
    void _countdownTick(int index);
    void _handlePopClosed();
    void _popupsClosed();
    void _runCouponCheck();
    QCoro::Task<> _couponCheck();
    void _resetPrimaryDisplay();
    void _reportPageView();
    void _openWebPage(const QString &title, const QString &path);
    void _report(const EventPair &event, nlohmann::ordered_json params);

    struct Countdown {
        qint64 endMs = 0;
        std::shared_ptr<vrel::async::TimerHandle> timer;
    };

    Parts _parts;
    QVariant _arguments;
    bool _initialised = false;
    bool _closed = false;

    LoadingState _loadingState = LoadingState::none;
    std::vector<VipSkuModel> _skuList;
    int _selectedSkuIndex = 0;
    VipSkuModel _selectedSku;
    bool _agreementChecked = false;
    int _selectedPayPlatform = -1;
    bool _isPopShowed = false;
    QList<int> _visibleSkuIndexes;
    bool _isJump = false;
    std::map<int, QString> _packageCountdowns;

    std::map<qint64, int> _payPlatformBySku;
    bool _popupsDone = false;
    bool _couponDialogShowing = false;
    bool _pageVisible = false;
    bool _exitDialogShowing = false;
    std::optional<QString> _jumpFrom;
    std::optional<QString> _savedJumpFrom;
    std::map<int, Countdown> _countdownTimers;
    std::set<qint64> _couponShown;
    std::set<qint64> _priceCutPrepared;
    std::set<qint64> _priceCutPlayed;
    qint64 _trackInitTimeMs = 0;

    QMetaObject::Connection _popupListener;
    std::shared_ptr<vrel::async::TimerHandle> _popupsClosedTimer;
    std::shared_ptr<vrel::async::TimerHandle> _navigationResetTimer;

    int _cardsRevision = 0;
    AsyncAction *_backGuard = nullptr;
    AsyncAction *_retry = nullptr;
    std::function<void()> _releaseWithPage;
};
