/*
 * Drives the membership store page. Parts::fromRegistry gathers the services, and the constructor
 * wires the promotions, the package card model and the page-visit helper to this controller.
 * onInit starts getVipPackageInfo, whose list goes through _applyList into the card model and the
 * promotions before the first package is selected. Selecting a package picks a payment channel,
 * preferring the one remembered for that package id, and _redrawPayTiles rebuilds the tiles QML
 * shows. Buying goes through parts.purchase with a request whose callbacks reach back only while
 * the controller exists, and the result decides between login and going back. onClose sets
 * _closed, which the loading coroutines check after each await.
 */
#include "pages/membership/membership_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "core/seams/platform.h"
#include "features_shared/membership/membership_services.h"
#include "features_shared/user/user_manager.h"
#include "pages/membership/package_card.h"
#include "pages/membership/store_header.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[MembershipController] ");

void runDetached(QCoro::Task<> task, const QString &what)
{
    // The task runs without being awaited, and its failure is logged with the tag and `what` as
    // the prefix.
    startDetachedLogged(std::move(task), kTag + what);
}

// The channels the store offers: WeChat Pay (1), Alipay (2) and the Huawei
// wallet (4).
bool isStoreChannel(qint64 platformId)
{
    // Ids outside these three are dropped by payPlatforms, so they get no tile.
    return platformId == 1 || platformId == 2 || platformId == 4;
}

// The platform ids of a package's payList as listed, "null" for an absent
// one: "[3, 1]".
QString payListText(const std::optional<std::vector<VipPayment>> &payments)
{
    if (!payments)
        return QStringLiteral("null");
    QStringList ids;
    for (const VipPayment &payment : *payments)
        ids << (payment.platformId ? QString::number(*payment.platformId) : QStringLiteral("null"));
    return QLatin1Char('[') + ids.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The packages fetched again while the controller is there.
QCoro::Task<> refreshIfOpen(QPointer<MembershipController> controller)
{
    // The purchase flow can outlive the page. Once the controller is destroyed the QPointer is
    // null and no refresh runs.
    if (!controller.isNull())
        co_await controller->refreshSkuList();
}

QVariantMap toVariantMap(const Json &object)
{
    // The JSON goes through text into Qt's parser. A value that is not an object becomes an empty
    // map.
    return QJsonDocument::fromJson(QByteArray::fromStdString(vrel::json::dumpUtf8(object))).object().toVariantMap();
}

} // namespace

std::optional<MembershipController::Parts> MembershipController::Parts::fromRegistry(DependencyRegistry &registry)
{
    MembershipServices *services = registry.find<MembershipServices>();
    SPStore *store = registry.find<SPStore>();
    // Only the membership services and the store are required. Every other part stays null when it
    // is not registered, and users of those parts check for that.
    if (services == nullptr || store == nullptr)
        return std::nullopt;
    Parts parts;
    parts.catalogue = &services->catalogue();
    parts.store = store;
    parts.clock = &vrel::async::Clock::instance();
    parts.popups = registry.find<AppPopService>();
    parts.dialogs = registry.find<MembershipDialogs>();
    parts.events = registry.find<EventReporter>();
    parts.lifecycle = registry.find<AppLifecycle>();
    parts.network = registry.find<NetworkStatus>();
    parts.users = registry.find<UserManager>();
    // The login parts are taken once, here. Each login runs detached, and its failure is only
    // logged.
    parts.login = [login = LoginParts::fromRegistry(registry)](LoginStartOptions options) {
        vrel::async::startDetached(LoginManager::startLogin(login, std::move(options)), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[MembershipController] 登录入口失败: ") + vrel::async::describeError(e));
        });
    };
    PurchaseFlow *flow = &services->purchase();
    parts.purchase = [flow](PurchaseRequest request) { return flow->buy(std::move(request)); };
    parts.storeTabSelected = [shownTab = Lookup<ShownTab>::in(registry)] {
        const ShownTab *tabs = shownTab();
        // Without a ShownTab the store tab counts as not selected.
        return tabs != nullptr && tabs->shownTab() == kStoreTab;
    };
    parts.webPages = registry.find<InAppWebPages>();
    return parts;
}

MembershipController::MembershipController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _arguments(std::move(arguments))
{
    // The constructor relies on these three parts, which fromRegistry always fills.
    Q_ASSERT(_parts.catalogue != nullptr && _parts.store != nullptr && _parts.clock != nullptr);
    StorePromotions::Parts offers;
    offers.clock = _parts.clock;
    offers.popups = _parts.popups;
    offers.dialogs = _parts.dialogs;
    // The promotions read the controller's list on each call, so they see every list that
    // _applyList sets later.
    offers.packages = [this]() -> const std::vector<VipSkuModel> & { return skus(); };
    offers.promotionEnded = [this](int index) { _promotionEnded(index); };
    // Showing a coupon selects its package.
    offers.couponShown = [this](int index) { selectSku(index); };
    _promotions = new StorePromotions(std::move(offers), this);
    _cards = new PackageCardModel(*_promotions, this);
    StorePageVisit::Parts visit;
    visit.store = _parts.store;
    visit.clock = _parts.clock;
    visit.dialogs = _parts.dialogs;
    visit.storeTabSelected = _parts.storeTabSelected;
    // The page-visit helper buys through the same dialog as the pay button.
    visit.buy = [this] { return showPayDialog(); };
    _visit = new StorePageVisit(std::move(visit), this);
    // Retrying reruns the full load, including the network check.
    _retry = AsyncAction::fromVoid([this] { return getVipPackageInfo(); }, this);
    // The header includes "loaded", which depends on the list, so every list change refreshes it.
    connect(this, &MembershipController::skuListChanged, this, &MembershipController::headerChanged);
    connect(_visit, &StorePageVisit::isJumpChanged, this, [this] {
        // The card model gets the new flag before QML hears isJumpChanged, so the cards show the
        // right state when the page reads them.
        _cards->setJump(_visit->isJump());
        emit isJumpChanged();
    });
    if (_parts.users != nullptr) {
        connect(_parts.users, &UserManager::userStateChanged, this, &MembershipController::headerChanged);
        connect(_parts.users, &UserManager::cachedAvatarChanged, this, &MembershipController::headerChanged);
    }
}

MembershipController::~MembershipController() = default;

// ---- Lifecycle ----

void MembershipController::onInit()
{
    _initialised = true;
    // The jump arguments are applied first, so the log line and everything later see the final
    // isJump.
    applyJumpArguments(_arguments);
    CommonDialog::setMembershipPageActive(true);
    Log::i(kTag + QStringLiteral("MembershipController: 初始化时检查平台, isJump=") + Log::boolText(isJump()));
    // tapHeader measures the stay time from this moment.
    _trackInitTimeMs = _parts.clock->epochMs();
    runDetached(getVipPackageInfo(), QStringLiteral("获取VIP套餐信息失败: "));
    if (_parts.lifecycle != nullptr)
        _parts.lifecycle->addObserver(this);
    _promotions->start();
}

void MembershipController::onClose()
{
    // Set first, so coroutines that resume after close stop without touching the page.
    _closed = true;
    CommonDialog::setMembershipPageActive(false);
    _promotions->close();
    _visit->close();
    if (_navigationResetTimer)
        _navigationResetTimer->cancel();
    // Cancelling the pending reset keeps it from running on a closed page.
    _navigationResetTimer.reset();
}

void MembershipController::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (_closed)
        return;
    Log::i(kTag + QStringLiteral("didChangeAppLifecycleState: ") + toString(state));
    // A resume counts as a page view only while the page is shown.
    if (state == AppLifecycleState::resumed && _pageVisible)
        onPageVisible();
}

// ---- Loading ----

void MembershipController::retryLoad()
{
    runDetached(getVipPackageInfo(), QStringLiteral("获取VIP套餐信息失败: "));
}

QCoro::Task<> MembershipController::getVipPackageInfo()
{
    QPointer<MembershipController> self(this);
    Log::i(kTag + QStringLiteral("开始获取VIP套餐信息"));
    bool offline = false;
    if (_parts.network != nullptr) {
        // When offline, nothing is fetched: the state becomes noNetWork and a failure event with
        // error_code -1 is sent.
        offline = co_await _parts.network->isNoNetwork();
        // The controller may have been destroyed or closed during the await. Each is checked
        // before any member is used, and the null check comes first.
        if (self.isNull() || _closed)
            co_return;
    }
    if (offline) {
        _setLoadingState(LoadingState::noNetWork);
        _report(EventConst::vipLoadFail, Json{{"error_code", -1}, {"error_description", "noNetWork"}});
        co_return;
    }
    _setLoadingState(LoadingState::loading);
    VipSkuFetch fetch = co_await _parts.catalogue->getVipSkuInfo();
    if (self.isNull() || _closed)
        co_return;
    if (fetch.isUsable()) {
        _setLoadingState(LoadingState::success);
        _applyList(std::move(fetch.packages));
    } else {
        // A failed fetch keeps whatever list was there before.
        _setLoadingState(LoadingState::failed);
    }
}

QCoro::Task<> MembershipController::refreshSkuList()
{
    QPointer<MembershipController> self(this);
    VipSkuFetch fetch = co_await _parts.catalogue->getVipSkuInfo();
    if (self.isNull() || _closed)
        co_return;
    if (fetch.isUsable())
        _applyList(std::move(fetch.packages));
    else
        emit skuListChanged();
}

void MembershipController::_setLoadingState(LoadingState state)
{
    _loadingState = state;
    emit loadingStateChanged();
}

void MembershipController::_applyList(std::vector<VipSkuModel> list)
{
    Json logged = Json::array();
    for (const VipSkuModel &sku : list)
        logged.push_back(sku.toJson());
    // The card model takes the list first, because skus() and the promotions read it from there.
    _cards->setSkus(std::move(list));
    Log::i(kTag + QStringLiteral("VIP套餐信息: ") + vrel::json::dump(logged));
    emit skuListChanged();
    _promotions->listApplied();
    selectSku(0);
    // The coupon check runs after package 0 is selected, so a coupon shown then can move the
    // selection through couponShown.
    _promotions->runCouponCheck();
}

void MembershipController::_promotionEnded(int index)
{
    // The call is ignored for an index out of range or a package without an activity.
    if (index < 0 || index >= static_cast<int>(skus().size()) || !skus()[static_cast<size_t>(index)].activity)
        return;
    _cards->dropPromotion(index);
    const bool selected = _selectedSkuIndex == index;
    // The selected package is taken again from the list, so the selection no longer carries the
    // ended promotion.
    if (selected)
        _selectedSku = skus()[static_cast<size_t>(index)];
    emit skuListChanged();
    emit selectedSkuChanged();
    if (selected)
        _redrawPayTiles();
}

QVariantMap MembershipController::selectedSkuData() const
{
    return toVariantMap(_selectedSku.toJson());
}

// ---- Selection ----

QList<int> MembershipController::payPlatforms() const
{
    QList<int> out;
    // Without a payList no channel is offered. Otherwise the store's channels are kept in listed
    // order: [3, 1] gives [1].
    const std::optional<std::vector<VipPayment>> payments = _selectedSku.payments();
    if (!payments)
        return out;
    for (const VipPayment &payment : *payments) {
        if (payment.platformId && isStoreChannel(*payment.platformId))
            out.append(static_cast<int>(*payment.platformId));
    }
    return out;
}

void MembershipController::selectSku(int index)
{
    if (index < 0 || index >= static_cast<int>(skus().size()))
        return;
    _selectedSkuIndex = index;
    _selectedSku = skus()[static_cast<size_t>(index)];
    _cards->setSelectedRow(index);
    // A package that offers no channel of the store keeps the one chosen.
    const QList<int> offered = payPlatforms();
    bool channelChanged = false;
    if (!offered.isEmpty()) {
        // The default is the first channel offered, unless this package id remembers one that is
        // still offered. For example, with [1, 2] offered and 2 remembered, 2 is chosen; with 4
        // remembered, 1 is chosen.
        int chosen = offered.first();
        if (_selectedSku.id) {
            const auto remembered = _payPlatformBySku.find(*_selectedSku.id);
            if (remembered != _payPlatformBySku.end() && offered.contains(remembered->second))
                chosen = remembered->second;
        }
        channelChanged = _choosePayPlatform(chosen);
    }
    emit selectedSkuChanged();
    if (channelChanged)
        emit selectedPayPlatformChanged();
    _redrawPayTiles();
}

void MembershipController::selectPaymentMethod(int platformId)
{
    if (!_choosePayPlatform(platformId))
        return;
    emit selectedPayPlatformChanged();
    _redrawPayTiles();
}

bool MembershipController::_choosePayPlatform(int platformId)
{
    if (_selectedSku.id)
        _payPlatformBySku[*_selectedSku.id] = platformId;
    if (_selectedPayPlatform == platformId)
        return false;
    _selectedPayPlatform = platformId;
    return true;
}

VrelPayType MembershipController::getPayType() const
{
    return payTypeOfPlatform(_selectedPayPlatform);
}

void MembershipController::agreementClick()
{
    _agreementChecked = !_agreementChecked;
    emit agreementCheckedChanged();
}

void MembershipController::setAgreementChecked(bool checked)
{
    // No signal is emitted when the value is unchanged.
    if (_agreementChecked == checked)
        return;
    _agreementChecked = checked;
    emit agreementCheckedChanged();
}

// ---- Visibility and navigation ----

void MembershipController::onPageVisible()
{
    if (_closed)
        return;
    _pageVisible = true;
    _promotions->setPageVisible(true);
    Log::i(kTag + QStringLiteral("onPageVisible"));
    _reportPageView();
    // Each visit restarts the stay time and runs the coupon check again.
    _trackInitTimeMs = _parts.clock->epochMs();
    _promotions->runCouponCheck();
}

void MembershipController::onPageHidden()
{
    _pageVisible = false;
    _promotions->setPageVisible(false);
}

void MembershipController::_reportPageView()
{
    const std::optional<QString> &from = _visit->source();
    // An absent or empty source is reported as "others".
    const QString source = from.value_or(QString()).isEmpty() ? QStringLiteral("others") : *from;
    _report(EventConst::viewVipPage, Json{{"source", source.toStdString()}});
}

void MembershipController::resetPrimaryPageDisplayStateAfterNavigation()
{
    // A page opened as a jump keeps its display. A new request cancels the pending one, so only
    // the last navigation's reset runs, after kNavigationResetDelay.
    if (isJump() || _closed)
        return;
    if (_navigationResetTimer)
        _navigationResetTimer->cancel();
    _navigationResetTimer = _parts.clock->schedule(
        kNavigationResetDelay, [this] { _resetPrimaryDisplay(); }, this);
}

void MembershipController::resetPrimaryPageDisplayStateAfterH5ContentVisible()
{
    _resetPrimaryDisplay();
}

void MembershipController::_resetPrimaryDisplay()
{
    // This check runs again because the timer fires later, when the page may have closed or become
    // a jump.
    if (_closed || isJump())
        return;
    emit scrollToStart();
    if (!skus().empty())
        selectSku(0);
}

// ---- Hosted pages ----

QVariant MembershipController::_onWebContentVisible()
{
    QPointer<MembershipController> self(this);
    // The callback travels inside the route arguments. The QPointer makes a late call do nothing
    // after the controller is gone.
    return QVariant::fromValue(std::function<void()>([self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterH5ContentVisible();
    }));
}

void MembershipController::_openWebPage(const QString &title, const QString &path)
{
    jump2Page(RouteNames::webView, QVariantMap{{QStringLiteral("url"), CommonDialogCatalogue::hostedPageUrl(path)},
                                               {QStringLiteral("title"), title},
                                               {QStringLiteral("onWebContentVisible"), _onWebContentVisible()}});
}

void MembershipController::navigateToMembershipAgreement()
{
    _openWebPage(QStringLiteral("Vrel加速器产品购买协议"), QStringLiteral("/file/agreement.html"));
}

void MembershipController::navigateToAutoRenewAgreement()
{
    _openWebPage(QStringLiteral("Vrel加速器自动续费协议"), QStringLiteral("/file/auto-renewal.html"));
}

void MembershipController::navigateToAccelerationContentInfo()
{
    InAppWebPages *pages = _parts.webPages;
    // Without InAppWebPages nothing opens and only an error line is written.
    if (pages == nullptr) {
        Log::e(kTag + QStringLiteral("网页入口不可用"));
        return;
    }
    runDetached(pages->openWebPage(CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/js_info.html")),
                                   QVariantMap{{QStringLiteral("onWebContentVisible"), _onWebContentVisible()}},
                                   QStringLiteral("加速内容说明")),
                QStringLiteral("打开加速内容说明失败: "));
}

void MembershipController::_report(const EventPair &event, Json params)
{
    // Events are sent only when a reporter is registered, and never as immediate.
    if (_parts.events)
        _parts.events->report(event, std::move(params), false);
}

// ---- The store page ----

QVariantMap MembershipController::header() const
{
    UserManager *users = _parts.users;
    // Without a UserManager the header is the guest one.
    const StoreHeader header = users != nullptr ? StoreHeader::of(users->userInfo(), users->vipNotice(),
                                                                  users->displayNickname().value_or(QString()))
                                                : StoreHeader::of(UserInfo(), std::nullopt, QStringLiteral("游客"));
    QVariantMap out = header.toVariantMap();
    out.insert(QStringLiteral("avatar"), users != nullptr ? users->cachedAvatar().value_or(QString()) : QString());
    out.insert(QStringLiteral("isLogin"), users != nullptr && users->isLogin());
    out.insert(QStringLiteral("loaded"), !skus().empty());
    return out;
}

void MembershipController::_redrawPayTiles()
{
    struct Tile {
        VrelPayType type;
        QString title, icon;
    };
    // Only these three pay types have a tile. A platform whose type is missing here gets none.
    static const Tile kTiles[] = {{VrelPayType::wx, QStringLiteral("微信支付"), QStringLiteral("icon_membership_wx")},
                                  {VrelPayType::ali, QStringLiteral("支付宝"), QStringLiteral("icon_membership_ali")},
                                  {VrelPayType::hw, QStringLiteral("华为钱包"), QStringLiteral("icon_membership_hw")}};
    Log::i(QStringLiteral("支付平台：list=") + payListText(_selectedSku.payments()));
    const QList<int> ids = payPlatforms();
    QVariantList tiles;
    for (int id : ids) {
        const VrelPayType type = payTypeOfPlatform(id);
        const auto tile =
            std::find_if(std::begin(kTiles), std::end(kTiles), [type](const Tile &t) { return t.type == type; });
        if (tile == std::end(kTiles))
            continue;
        tiles.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), tile->title},
            {QStringLiteral("icon"), QStringLiteral("qrc:/assets/images/") + tile->icon + QStringLiteral(".webp")},
            {QStringLiteral("selected"), id == _selectedPayPlatform},
            {QStringLiteral("fullWidth"), ids.size() == 1}});
    }
    _payTiles = std::move(tiles);
    emit payTilesChanged();
    // A channel no tile shows gives way to the first tile's once the frame is
    // drawn; what is selected by then decides.
    if (!ids.isEmpty() && !ids.contains(_selectedPayPlatform)) {
        runAfterNextFrame(this, [this] {
            const QList<int> shown = payPlatforms();
            if (!_closed && !shown.isEmpty() && !shown.contains(_selectedPayPlatform))
                selectPaymentMethod(shown.first());
        });
    }
}

QString MembershipController::selectedNote() const
{
    return PackageCard::of(_selectedSku).note;
}

QString MembershipController::buyButtonText() const
{
    // Only users whose vip value is 2 get the first text. Everyone else, guests included, gets the
    // second.
    const bool member = _parts.users != nullptr && _parts.users->userInfo().vip == 2;
    return member ? QStringLiteral("确认协议并续费") : QStringLiteral("确认协议并开通");
}

void MembershipController::tapHeader()
{
    // For a logged-in user, tapping the header does nothing.
    if (_parts.users != nullptr && _parts.users->isLogin())
        return;
    if (!_parts.login) {
        Log::e(kTag + QStringLiteral("登录入口不可用"));
        return;
    }
    // The stay time is the milliseconds since init or the last visit: init at 1000 and a tap at
    // 4500 give "3500".
    _startLogin(QString::number(_parts.clock->epochMs() - _trackInitTimeMs));
}

void MembershipController::_startLogin(QString stay)
{
    QPointer<MembershipController> self(this);
    LoginStartOptions options;
    options.jumpFrom = RouteNames::membership;
    // A jump page stays open under the login page.
    options.keepCurrentPage = isJump();
    options.stay = std::move(stay);
    // The reset runs only while the controller still exists.
    options.onBeforeNavigate = [self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterNavigation();
    };
    _parts.login(std::move(options));
}

void MembershipController::tapSku(int index)
{
    if (index < 0 || index >= static_cast<int>(skus().size()))
        return;
    const VipSkuModel &sku = skus()[static_cast<size_t>(index)];
    _report(EventConst::vipSkuClick, Json{{"sku_name", sku.showName.value_or(QString()).toStdString()}});
    selectSku(index);
}

void MembershipController::tapPay()
{
    // A package without an id is reported as 0.
    _report(EventConst::vipPayClick, Json{{"sku_id", _selectedSku.id.value_or(0)},
                                          {"sku_name", _selectedSku.showName.value_or(QString()).toStdString()},
                                          {"pay_platform", payPlatformEventLabel(getPayType()).toStdString()}});
    runDetached(showPayDialog(), QStringLiteral("支付失败: "));
}

QCoro::Task<> MembershipController::showPayDialog()
{
    // Without a purchase flow the tap only logs a line.
    if (!_parts.purchase) {
        Log::i(kTag + QStringLiteral("购买流程不可用"));
        co_return;
    }
    QPointer<MembershipController> self(this);
    const PurchaseResult result = co_await _parts.purchase(_purchaseRequest());
    // Only destruction is checked here; a closed but living page still applies the result.
    if (self.isNull())
        co_return;
    _applyPurchase(result);
}

PurchaseQuote MembershipController::_purchaseQuote() const
{
    return PurchaseQuote{_selectedSku, _selectedPayPlatform, _agreementChecked};
}

PurchaseRequest MembershipController::_purchaseRequest()
{
    QPointer<MembershipController> self(this);
    PurchaseRequest request;
    // The flow reads the selection when it needs it, not when the pay button was tapped, and gets
    // nullopt once the page is gone.
    request.quoteNow = [self]() -> std::optional<PurchaseQuote> {
        if (self.isNull())
            return std::nullopt;
        return self->_purchaseQuote();
    };
    request.agreementAccepted = [self] {
        if (!self.isNull())
            self->setAgreementChecked(true);
    };
    request.helpContentVisible = [self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterH5ContentVisible();
    };
    request.refreshPackages = [self] { return refreshIfOpen(self); };
    return request;
}

void MembershipController::_applyPurchase(PurchaseResult result)
{
    switch (result.end) {
    case PurchaseResult::End::signIn:
        // A login started after a purchase carries no stay time.
        if (_parts.login)
            _startLogin({});
        break;
    case PurchaseResult::End::paid:
        // A paid purchase goes back only from a jump page that is still the current route.
        if (isJump() && Navigator::instance().currentRoute() == RouteNames::membership)
            navBack();
        break;
    case PurchaseResult::End::helpOpened:
    case PurchaseResult::End::stopped:
    case PurchaseResult::End::unpaid:
        break;
    }
}

void MembershipController::pageRemoved()
{
    resetJump();
    if (_releaseWithPage)
        std::exchange(_releaseWithPage, nullptr)();
}

#include "moc_membership_controller.cpp"
