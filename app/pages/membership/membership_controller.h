#pragma once

// MembershipController: the state of the membership store, shared by the
// store tab of "/main" and the pushed store page "/membership": the package
// list (`cards`, a PackageCardModel) and its loading state, the selected
// package and payment channel, whether the store is visible, and its parts:
// the promotions (StorePromotions: count-downs, coupon, price cut) and the
// pushed page's visit (StorePageVisit: isJump, the source, the back guard
// with the exit retention).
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
// (4), each only where the selected package lists it, as often as it lists
// it. Selecting a package chooses the channel remembered for it when it still
// offers that one, else its first; a package that offers none keeps the
// channel chosen before. selectPaymentMethod takes the channel it is given
// and remembers it for the selected package; the payment tiles (payTiles,
// built anew with the line "支付平台：list=" and the package's ids whenever
// the package or the channel changes) choose their first channel after the
// next frame when none of them is the chosen one.
//
// A page view is reported only by onPageVisible, the store tab shown (with
// the visit's source, else "others").
//
// The acceleration content description opens through the InAppWebPages of
// its parts (nothing opens without one); the agreements are pushed as the
// in-app web page directly.
//
// The purchase: the pay button hands the purchase its selection and the
// agreement box (PurchaseRequest), with the box ticked once the user agreed
// in its dialog and the display reset once the help page it opened shows its
// content, and applies how it ended: the login for a guest who must sign in
// first, and the pushed page closed after a payment.
//
// onClose ends everything the controller started: its promotions, the
// delayed display reset and its lifecycle observer. Every timer runs on the
// clock it was given, with the controller as context.
//
// The store page: the header's texts for the user state (StoreHeader), the
// payment tiles, the taps on the header (a login for a guest), a card, the
// pay button and the agreement row, and the page's removal (pageRemoved:
// resetJump, and the controller goes when that page made it). The row of
// cards does its own geometry and reports the cards fully in view to the
// model.
//
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/network_status.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/lifecycle/app_lifecycle.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/membership/purchase_flow.h"
#include "features_shared/popup/app_pop_service.h"
#include "models/vip_sku_model.h"
#include "models/vrel_pay_type.h"
#include "pages/membership/membership_dialogs.h"
#include "pages/membership/package_card_model.h"
#include "pages/membership/store_page_visit.h"
#include "pages/membership/store_promotions.h"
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
#include <vector>

class MembershipController : public QObject,
                             public RegistryLifecycle,
                             public StoreTab,
                             public OpenStore,
                             public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the \"/main\" route or the store page")
    Q_PROPERTY(LoadingStates::Value loadingState READ loadingState NOTIFY loadingStateChanged)
    // The package cards, in the service's order.
    Q_PROPERTY(PackageCardModel *cards READ cards CONSTANT)
    Q_PROPERTY(StorePromotions *promotions READ promotions CONSTANT)
    Q_PROPERTY(int selectedSkuIndex READ selectedSkuIndex NOTIFY selectedSkuChanged)
    Q_PROPERTY(QVariantMap selectedSku READ selectedSkuData NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool agreementChecked READ agreementChecked NOTIFY agreementCheckedChanged)
    Q_PROPERTY(int selectedPayPlatform READ selectedPayPlatform NOTIFY selectedPayPlatformChanged)
    // The platform ids the selected package can be paid with here, in its
    // payList's order.
    Q_PROPERTY(QList<int> payPlatforms READ payPlatforms NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool isJump READ isJump NOTIFY isJumpChanged)
    // The pinned header: StoreHeader's texts with {"avatar", "isLogin",
    // "loaded" (the package list is not empty)}.
    Q_PROPERTY(QVariantMap header READ header NOTIFY headerChanged)
    // The payment tiles of the selected package: {"id", "title", "icon",
    // "selected", "fullWidth"}.
    Q_PROPERTY(QVariantList payTiles READ payTiles NOTIFY payTilesChanged)
    // The note under the list for the selected package.
    Q_PROPERTY(QString selectedNote READ selectedNote NOTIFY selectedSkuChanged)
    Q_PROPERTY(bool selectedIsSubscription READ selectedIsSubscription NOTIFY selectedSkuChanged)
    Q_PROPERTY(AsyncAction *backGuard READ backGuard CONSTANT)
    Q_PROPERTY(AsyncAction *retry READ retry CONSTANT)

public:
    static constexpr std::chrono::milliseconds kNavigationResetDelay{420};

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
        EventReporter *events = nullptr;
        // Returns to the foreground; none: not followed.
        AppLifecycle *lifecycle = nullptr;
        // The network check; none: a network is taken to be there.
        NetworkStatus *network = nullptr;
        // Whether the main shell is there with the store tab selected; none:
        // it is not.
        std::function<bool()> storeTabSelected;
        // The purchase of this controller's selected package
        // (PurchaseFlow::buy); none: nothing is bought.
        std::function<QCoro::Task<PurchaseResult>(PurchaseRequest)> purchase;
        // The user state the header shows; none: a guest's.
        UserManager *users = nullptr;
        // The login the header and the purchase start for a guest; none: no
        // login starts.
        std::function<void(LoginStartOptions)> login;
        // Where the acceleration content description opens; none: it does not.
        InAppWebPages *webPages = nullptr;

        // The store's services (MembershipServices) with the registry's
        // store, server popups, usage events, lifecycle, network check, user
        // store, dialogs and main shell, on the library's clock; none without
        // the store's services or the store.
        static std::optional<Parts> fromRegistry(DependencyRegistry &registry);
    };

    // `arguments`: the route's, applied at onInit.
    explicit MembershipController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);
    ~MembershipController() override;

    LoadingState loadingState() const { return _loadingState; }
    PackageCardModel *cards() const { return _cards; }
    StorePromotions *promotions() const { return _promotions; }
    StorePageVisit *visit() const { return _visit; }
    const std::vector<VipSkuModel> &skus() const { return _cards->skus(); }
    int selectedSkuIndex() const { return _selectedSkuIndex; }
    const VipSkuModel &selectedSku() const { return _selectedSku; }
    QVariantMap selectedSkuData() const;
    bool agreementChecked() const { return _agreementChecked; }
    int selectedPayPlatform() const { return _selectedPayPlatform; }
    QList<int> payPlatforms() const;
    bool isJump() const { return _visit->isJump(); }
    std::optional<QString> jumpFrom() const { return _visit->source(); }
    bool pageVisible() const { return _pageVisible; }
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
    QCoro::Task<> refreshSkuList() override;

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
    void setMembershipPageSource(std::optional<QString> source) override { _visit->setSource(std::move(source)); }
    void membershipPageVisible() override { onPageVisible(); }
    void membershipPageHidden() override { onPageHidden(); }
    void resetAfterNavigation() override { resetPrimaryPageDisplayStateAfterNavigation(); }

    // The pushed page: entered from `from`; its arguments; its disposal.
    void enterSecondaryPage(const QString &from) override { _visit->enter(from); }
    void applyJumpArguments(const QVariant &arguments) { _visit->applyArguments(arguments); }
    Q_INVOKABLE void resetJump() { _visit->resetJump(); }
    Q_INVOKABLE void resetPrimaryPageDisplayStateAfterNavigation();
    Q_INVOKABLE void resetPrimaryPageDisplayStateAfterH5ContentVisible();

    // The hosted pages the store links to.
    Q_INVOKABLE void navigateToMembershipAgreement();
    Q_INVOKABLE void navigateToAutoRenewAgreement();
    Q_INVOKABLE void navigateToAccelerationContentInfo();

    // ---- The store page ----
    QVariantMap header() const;
    QVariantList payTiles() const { return _payTiles; }
    QString selectedNote() const;
    bool selectedIsSubscription() const { return _selectedSku.isSubscription(); }
    AsyncAction *backGuard() const { return _visit->backGuard(); }
    AsyncAction *retry() const { return _retry; }
    // "确认协议并续费" for a member, else "确认协议并开通".
    Q_INVOKABLE QString buyButtonText() const;
    Q_INVOKABLE void tapHeader();
    Q_INVOKABLE void tapSku(int index);
    Q_INVOKABLE void tapPay();
    // The purchase of the selected package (the pay button, the exit
    // retention's "stay and buy").
    QCoro::Task<> showPayDialog();
    // The store page that shows this controller was removed.
    Q_INVOKABLE void pageRemoved();
    // What pageRemoved() also does: the removal of a controller the page made.
    void setReleaseWithPage(std::function<void()> release) { _releaseWithPage = std::move(release); }

signals:
    void loadingStateChanged();
    // The package list was applied, or read again and kept.
    void skuListChanged();
    void selectedSkuChanged();
    void agreementCheckedChanged();
    void selectedPayPlatformChanged();
    void isJumpChanged();
    void headerChanged();
    void payTilesChanged();
    // The store page and its package list go back to their start.
    void scrollToStart();

private:
    void _setLoadingState(LoadingState state);
    void _applyList(std::vector<VipSkuModel> list);
    void _promotionEnded(int index);
    // Sets and remembers the channel; whether it changed.
    bool _choosePayPlatform(int platformId);
    void _redrawPayTiles();
    void _resetPrimaryDisplay();
    void _reportPageView();
    QVariant _onWebContentVisible();
    void _openWebPage(const QString &title, const QString &path);
    void _report(const EventPair &event, nlohmann::ordered_json params);
    // The selection as a purchase takes it.
    PurchaseQuote _purchaseQuote() const;
    PurchaseRequest _purchaseRequest();
    void _applyPurchase(PurchaseResult result);
    // The login from the store, back to it; `stay`: the time on the page
    // (the header's login), else empty.
    void _startLogin(QString stay);

    Parts _parts;
    QVariant _arguments;
    bool _initialised = false;
    bool _closed = false;

    LoadingState _loadingState = LoadingState::none;
    int _selectedSkuIndex = 0;
    VipSkuModel _selectedSku;
    bool _agreementChecked = false;
    int _selectedPayPlatform = -1;
    std::map<qint64, int> _payPlatformBySku;
    QVariantList _payTiles;
    bool _pageVisible = false;
    qint64 _trackInitTimeMs = 0;
    std::shared_ptr<vrel::async::TimerHandle> _navigationResetTimer;

    StorePromotions *_promotions = nullptr;
    PackageCardModel *_cards = nullptr;
    StorePageVisit *_visit = nullptr;
    AsyncAction *_retry = nullptr;
    std::function<void()> _releaseWithPage;
};
