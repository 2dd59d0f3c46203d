#include "pages/membership/membership_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "core/seams/platform.h"
#include "core/seams/support_pages.h"
#include "features_shared/user/user_manager.h"
#include "pages/membership/package_card.h"
#include "pages/membership/package_list_geometry.h"
#include "pages/membership/store_header.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/json_reader.h"
#include "utils/log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[MembershipController] ");

void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

// The channels the store offers: WeChat Pay (1), Alipay (2) and the Huawei
// wallet (4).
bool isStoreChannel(qint64 platformId)
{
    return platformId == 1 || platformId == 2 || platformId == 4;
}

QVariantMap toVariantMap(const Json &object)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(vrel::json::dumpUtf8(object))).object().toVariantMap();
}

} // namespace

MembershipController::MembershipController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _arguments(std::move(arguments))
{
    Q_ASSERT(_parts.catalogue != nullptr && _parts.store != nullptr && _parts.clock != nullptr);
    _backGuard = AsyncAction::fromBool([this] { return handleSecondaryMembershipPageBack(); }, this);
    _retry = AsyncAction::fromVoid([this] { return getVipPackageInfo(); }, this);
    connect(this, &MembershipController::selectedSkuChanged, this, &MembershipController::payTilesChanged);
    connect(this, &MembershipController::selectedPayPlatformChanged, this, &MembershipController::payTilesChanged);
    connect(this, &MembershipController::skuListChanged, this, &MembershipController::headerChanged);
    const auto cardsMoved = [this] {
        ++_cardsRevision;
        emit cardsChanged();
    };
    for (auto signal : {&MembershipController::skuListChanged, &MembershipController::selectedSkuChanged,
                        &MembershipController::visibleSkuIndexesChanged,
                        &MembershipController::couponShownIndexesChanged, &MembershipController::isJumpChanged})
        connect(this, signal, this, cardsMoved);
    if (_parts.users != nullptr) {
        connect(_parts.users, &UserManager::userStateChanged, this, &MembershipController::headerChanged);
        connect(_parts.users, &UserManager::cachedAvatarChanged, this, &MembershipController::headerChanged);
    }
}

MembershipController::~MembershipController()
{
    _stopCountdowns();
}

// ---- Lifecycle ----

void MembershipController::onInit()
{
    _initialised = true;
    applyJumpArguments(_arguments);
    CommonDialog::setMembershipPageActive(true);
    Log::i(kTag + QStringLiteral("MembershipController: 初始化时检查平台, isJump=") + Log::boolText(_isJump));
    _trackInitTimeMs = _parts.clock->epochMs();
    runDetached(getVipPackageInfo(), QStringLiteral("获取VIP套餐信息失败: "));
    if (_parts.lifecycle != nullptr)
        _parts.lifecycle->addObserver(this);
    runAfterNextFrame(this, [this] { _handlePopClosed(); });
}

void MembershipController::onClose()
{
    _closed = true;
    CommonDialog::setMembershipPageActive(false);
    _stopCountdowns();
    emit packageCountdownsChanged();
    _couponShown.clear();
    _priceCutPrepared.clear();
    _priceCutPlayed.clear();
    emit couponShownIndexesChanged();
    QObject::disconnect(_popupListener);
    for (auto *timer : {&_popupsClosedTimer, &_navigationResetTimer}) {
        if (*timer)
            (*timer)->cancel();
        timer->reset();
    }
}

void MembershipController::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (_closed)
        return;
    Log::i(kTag + QStringLiteral("didChangeAppLifecycleState: ") + toString(state));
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
        offline = co_await _parts.network->isNoNetwork();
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
    _skuList = std::move(list);
    Json logged = Json::array();
    for (const VipSkuModel &sku : _skuList)
        logged.push_back(sku.toJson());
    Log::i(kTag + QStringLiteral("VIP套餐信息: ") + vrel::json::dump(logged));
    emit skuListChanged();
    emit couponShownIndexesChanged();
    _restartCountdowns();
    selectSku(0);
    _runCouponCheck();
}

QVariantList MembershipController::skuListData() const
{
    QVariantList out;
    for (const VipSkuModel &sku : _skuList)
        out.append(toVariantMap(sku.toJson()));
    return out;
}

QVariantMap MembershipController::selectedSkuData() const
{
    return toVariantMap(_selectedSku.toJson());
}

// ---- Selection ----

QList<int> MembershipController::payPlatforms() const
{
    QList<int> out;
    const std::optional<std::vector<VipPayment>> payments = _selectedSku.payments();
    if (!payments)
        return out;
    for (const VipPayment &payment : *payments) {
        if (!payment.platformId || !isStoreChannel(*payment.platformId))
            continue;
        const int id = static_cast<int>(*payment.platformId);
        if (!out.contains(id))
            out.append(id);
    }
    return out;
}

void MembershipController::selectSku(int index)
{
    if (index < 0 || index >= static_cast<int>(_skuList.size()))
        return;
    _selectedSkuIndex = index;
    _selectedSku = _skuList[static_cast<size_t>(index)];
    emit selectedSkuChanged();
    const QList<int> offered = payPlatforms();
    // A package that offers no channel of the store keeps the one chosen.
    if (offered.isEmpty())
        return;
    int chosen = offered.first();
    if (_selectedSku.id) {
        const auto remembered = _payPlatformBySku.find(*_selectedSku.id);
        if (remembered != _payPlatformBySku.end() && offered.contains(remembered->second))
            chosen = remembered->second;
    }
    selectPaymentMethod(chosen);
}

void MembershipController::selectPaymentMethod(int platformId)
{
    if (!payPlatforms().contains(platformId)) {
        Log::i(kTag + QStringLiteral("套餐不支持该支付方式: ") + QString::number(platformId));
        return;
    }
    _selectedPayPlatform = platformId;
    if (_selectedSku.id)
        _payPlatformBySku[*_selectedSku.id] = platformId;
    emit selectedPayPlatformChanged();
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
    if (_agreementChecked == checked)
        return;
    _agreementChecked = checked;
    emit agreementCheckedChanged();
}

void MembershipController::setVisibleSkuIndexes(const QList<int> &indexes)
{
    if (_visibleSkuIndexes == indexes)
        return;
    _visibleSkuIndexes = indexes;
    emit visibleSkuIndexesChanged();
}

// ---- Visibility and navigation ----

void MembershipController::onPageVisible()
{
    if (_closed)
        return;
    _pageVisible = true;
    Log::i(kTag + QStringLiteral("onPageVisible"));
    _reportPageView();
    _trackInitTimeMs = _parts.clock->epochMs();
    _runCouponCheck();
}

void MembershipController::onPageHidden()
{
    _pageVisible = false;
}

void MembershipController::_reportPageView()
{
    const QString source = _jumpFrom.value_or(QString()).isEmpty() ? QStringLiteral("others") : *_jumpFrom;
    _report(EventConst::viewVipPage, Json{{"source", source.toStdString()}});
}

void MembershipController::enterSecondaryPage(const QString &from)
{
    if (_closed)
        return;
    if (!_isJump)
        _savedJumpFrom = _jumpFrom;
    _jumpFrom = from;
    applyJumpArguments(QVariantMap{{QStringLiteral("isJump"), true}});
}

void MembershipController::applyJumpArguments(const QVariant &arguments)
{
    const QVariant flag = arguments.toMap().value(QStringLiteral("isJump"));
    const bool jump = arguments.typeId() == QMetaType::QVariantMap && flag.typeId() == QMetaType::Bool && flag.toBool();
    if (jump == _isJump)
        return;
    _isJump = jump;
    emit isJumpChanged();
    const QString text = arguments.isValid()
                             ? QString::fromUtf8(QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact))
                             : QStringLiteral("null");
    Log::i(kTag + QStringLiteral("解析路由参数，isJump=") + Log::boolText(jump) + QStringLiteral(", arguments=") +
           text);
}

void MembershipController::resetJump()
{
    if (!_isJump)
        return;
    runAfterNextFrame(this, [this] {
        if (_closed || !_isJump)
            return;
        _isJump = false;
        emit isJumpChanged();
        _jumpFrom = std::exchange(_savedJumpFrom, std::nullopt);
        CommonDialog::setMembershipPageActive(_parts.storeTabSelected && _parts.storeTabSelected());
        Log::i(kTag + QStringLiteral("退出二级付费页，复位 isJump=false, jumpFrom=") +
               _jumpFrom.value_or(QStringLiteral("null")));
    });
}

void MembershipController::resetPrimaryPageDisplayStateAfterNavigation()
{
    if (_isJump || _closed)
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
    if (_closed || _isJump)
        return;
    emit scrollToStart();
    if (!_skuList.empty())
        selectSku(0);
}

QCoro::Task<bool> MembershipController::handleSecondaryMembershipPageBack()
{
    if (_exitDialogShowing)
        co_return false;
    _exitDialogShowing = true;
    QPointer<MembershipController> self(this);
    try {
        SPStore &store = *_parts.store;
        const QString today = _parts.clock->now().toString(QStringLiteral("yyyy-MM-dd"));
        if (store.getString(kExitDateKey) != today) {
            co_await store.setString(kExitDateKey, today);
            co_await store.setInt(kExitCountKey, 0);
        }
        const qint64 count = store.getInt(kExitCountKey);
        if (count >= kExitDialogsPerDay || _parts.dialogs == nullptr) {
            if (!self.isNull())
                _exitDialogShowing = false;
            co_return true;
        }
        co_await store.setInt(kExitCountKey, count + 1);
        if (self.isNull())
            co_return true;
        const DialogDismissArea area = co_await _parts.dialogs->showExitRetention();
        if (self.isNull())
            co_return true;
        if (area == DialogDismissArea::confirmButton) {
            _exitDialogShowing = false;
            co_return true;
        }
        if (area == DialogDismissArea::cancelButton) {
            co_await showPayDialog();
            if (self.isNull())
                co_return false;
        }
        _exitDialogShowing = false;
        co_return false;
    } catch (...) {
        if (!self.isNull())
            _exitDialogShowing = false;
        throw;
    }
}

// ---- Hosted pages ----

void MembershipController::_openWebPage(const QString &title, const QString &path)
{
    QPointer<MembershipController> self(this);
    const std::function<void()> onVisible = [self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterH5ContentVisible();
    };
    jump2Page(RouteNames::webView,
              QVariantMap{{QStringLiteral("url"), CommonDialogCatalogue::hostedPageUrl(path)},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("onWebContentVisible"), QVariant::fromValue(onVisible)}});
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
    InAppWebPages *pages = DependencyRegistry::instance().find<InAppWebPages>();
    if (pages == nullptr) {
        Log::e(kTag + QStringLiteral("网页入口不可用"));
        return;
    }
    QPointer<MembershipController> self(this);
    const std::function<void()> onVisible = [self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterH5ContentVisible();
    };
    runDetached(pages->openWebPage(CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/js_info.html")),
                                   QVariantMap{{QStringLiteral("onWebContentVisible"), QVariant::fromValue(onVisible)}},
                                   QStringLiteral("加速内容说明")),
                QStringLiteral("打开加速内容说明失败: "));
}

// ---- Coupon and price cut ----

qint64 MembershipController::_keyOf(int index) const
{
    if (index >= 0 && index < static_cast<int>(_skuList.size()) && _skuList[static_cast<size_t>(index)].id)
        return *_skuList[static_cast<size_t>(index)].id;
    return std::numeric_limits<qint64>::min() + index;
}

std::optional<int> MembershipController::_indexOfKey(qint64 key) const
{
    for (int i = 0; i < static_cast<int>(_skuList.size()); ++i) {
        if (_keyOf(i) == key)
            return i;
    }
    return std::nullopt;
}

QList<int> MembershipController::couponShownIndexes() const
{
    QList<int> out;
    for (int i = 0; i < static_cast<int>(_skuList.size()); ++i) {
        if (_couponShown.count(_keyOf(i)) != 0)
            out.append(i);
    }
    return out;
}

bool MembershipController::isCouponPopupCompleted(int index) const
{
    return _couponShown.count(_keyOf(index)) != 0;
}

void MembershipController::preparePriceCutAnimation(int index)
{
    _priceCutPrepared.insert(_keyOf(index));
}

bool MembershipController::canStartPriceCutAnimation(int index) const
{
    const qint64 key = _keyOf(index);
    return _priceCutPrepared.count(key) != 0 && _priceCutPlayed.count(key) == 0;
}

bool MembershipController::consumePriceCutAnimation(int index)
{
    if (!canStartPriceCutAnimation(index))
        return false;
    _priceCutPlayed.insert(_keyOf(index));
    return true;
}

void MembershipController::_handlePopClosed()
{
    if (_closed)
        return;
    if (_parts.popups == nullptr || _parts.popups->membershipPopList().empty()) {
        Log::i(kTag + QStringLiteral("会员页弹窗无"));
        _popupsDone = true;
        _runCouponCheck();
        return;
    }
    _popupListener =
        connect(_parts.popups, &AppPopService::membershipPopListChanged, this, [this](const PopQueue &list) {
            Log::i(kTag + QStringLiteral("会员页弹窗监听触发"));
            if (!list.empty())
                return;
            Log::i(kTag + QStringLiteral("弹窗已全部关闭"));
            if (_popupsClosedTimer)
                _popupsClosedTimer->cancel();
            _popupsClosedTimer = _parts.clock->schedule(
                kPopupsClosedDelay, [this] { _popupsClosed(); }, this);
        });
}

void MembershipController::_popupsClosed()
{
    if (_closed)
        return;
    _popupsDone = true;
    _runCouponCheck();
}

void MembershipController::_runCouponCheck()
{
    runDetached(_couponCheck(), QStringLiteral("优惠券弹窗失败: "));
}

QCoro::Task<> MembershipController::_couponCheck()
{
    if (_closed || !_pageVisible || !_popupsDone || _couponDialogShowing || _skuList.empty())
        co_return;
    const auto first =
        std::find_if(_skuList.begin(), _skuList.end(), [](const VipSkuModel &sku) { return sku.hasPriceCut(); });
    if (first != _skuList.end() && _parts.dialogs != nullptr) {
        const qint64 key = _keyOf(static_cast<int>(first - _skuList.begin()));
        if (_couponShown.count(key) == 0) {
            QPointer<MembershipController> self(this);
            _couponDialogShowing = true;
            co_await _parts.dialogs->showCoupon(*first->activity);
            if (self.isNull())
                co_return;
            _couponDialogShowing = false;
            if (_closed)
                co_return;
            // The list may have been reloaded while the coupon showed.
            if (const std::optional<int> index = _indexOfKey(key))
                selectSku(*index);
            _priceCutPrepared.insert(key);
            _couponShown.insert(key);
            emit couponShownIndexesChanged();
        }
    }
    if (!_isPopShowed) {
        _isPopShowed = true;
        emit isPopShowedChanged();
    }
}

// ---- Countdowns ----

QString MembershipController::countdownText(qint64 seconds)
{
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString MembershipController::getPackageCountdownText(int index) const
{
    const auto it = _packageCountdowns.find(index);
    return it != _packageCountdowns.end() ? it->second : kNoCountdownText;
}

QVariantMap MembershipController::packageCountdownsData() const
{
    QVariantMap out;
    for (const auto &[index, text] : _packageCountdowns)
        out.insert(QString::number(index), text);
    return out;
}

void MembershipController::_stopCountdowns()
{
    for (auto &[index, countdown] : _countdownTimers) {
        if (countdown.timer)
            countdown.timer->cancel();
    }
    _countdownTimers.clear();
    _packageCountdowns.clear();
}

void MembershipController::_restartCountdowns()
{
    _stopCountdowns();
    for (int i = 0; i < static_cast<int>(_skuList.size()); ++i) {
        const VipSkuModel &sku = _skuList[static_cast<size_t>(i)];
        if (sku.hasTimedPromotion())
            initPackageCountdown(i, sku.activity->discountTimeCountdown.value_or(0));
    }
    emit packageCountdownsChanged();
}

void MembershipController::initPackageCountdown(int index, qint64 seconds)
{
    if (_closed || _countdownTimers.count(index) != 0)
        return;
    _packageCountdowns[index] = countdownText(seconds);
    Countdown countdown;
    // A time beyond ten years is held there: its milliseconds stay within range.
    constexpr qint64 kLongestSeconds = 10LL * 365 * 24 * 3600;
    countdown.endMs = _parts.clock->monotonicMs() + std::clamp<qint64>(seconds, 0, kLongestSeconds) * 1000;
    countdown.timer = _parts.clock->schedule(
        kCountdownTick, [this, index] { _countdownTick(index); }, this, true);
    _countdownTimers[index] = std::move(countdown);
    emit packageCountdownsChanged();
}

void MembershipController::_countdownTick(int index)
{
    const auto it = _countdownTimers.find(index);
    if (it == _countdownTimers.end())
        return;
    // Whole seconds left, rounded, so that a tick a little early or late
    // still reads its own second.
    const qint64 remaining = (it->second.endMs - _parts.clock->monotonicMs() + 500) / 1000;
    const QString text = countdownText(remaining);
    _packageCountdowns[index] = text;
    Log::i(QStringLiteral("========== packageCountdowns ") + QString::number(index) + QStringLiteral(": ") + text);
    if (remaining <= 0) {
        if (index >= 0 && index < static_cast<int>(_skuList.size()) && _skuList[static_cast<size_t>(index)].activity) {
            _skuList[static_cast<size_t>(index)].activity.reset();
            if (_selectedSkuIndex == index)
                _selectedSku = _skuList[static_cast<size_t>(index)];
            emit skuListChanged();
            emit selectedSkuChanged();
        }
        if (it->second.timer)
            it->second.timer->cancel();
        _countdownTimers.erase(it);
        _packageCountdowns.erase(index);
    }
    emit packageCountdownsChanged();
}

void MembershipController::_report(const EventPair &event, Json params)
{
    if (_parts.events)
        _parts.events->report(event, std::move(params), false);
}

// ---- The store page ----

QVariantMap MembershipController::header() const
{
    UserManager *users = _parts.users;
    const StoreHeader header = users != nullptr ? StoreHeader::of(users->userInfo(), users->vipNotice(),
                                                                  users->displayNickname().value_or(QString()))
                                                : StoreHeader::of(UserInfo(), std::nullopt, QStringLiteral("游客"));
    QVariantMap out = header.toVariantMap();
    out.insert(QStringLiteral("avatar"), users != nullptr ? users->cachedAvatar().value_or(QString()) : QString());
    out.insert(QStringLiteral("isLogin"), users != nullptr && users->isLogin());
    out.insert(QStringLiteral("loaded"), !_skuList.empty());
    return out;
}

QVariantList MembershipController::payTiles() const
{
    const QList<int> ids = payPlatforms();
    QVariantList out;
    for (int id : ids) {
        const VrelPayType type = payTypeOfPlatform(id);
        QString title;
        QString icon;
        switch (type) {
        case VrelPayType::wx:
            title = QStringLiteral("微信支付");
            icon = QStringLiteral("icon_membership_wx");
            break;
        case VrelPayType::ali:
            title = QStringLiteral("支付宝");
            icon = QStringLiteral("icon_membership_ali");
            break;
        case VrelPayType::hw:
            title = QStringLiteral("华为钱包");
            icon = QStringLiteral("icon_membership_hw");
            break;
        default:
            continue;
        }
        out.append(QVariantMap{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("icon"), QStringLiteral("qrc:/assets/images/") + icon + QStringLiteral(".webp")},
            {QStringLiteral("selected"), id == _selectedPayPlatform},
            {QStringLiteral("fullWidth"), ids.size() == 1}});
    }
    return out;
}

QString MembershipController::selectedNote() const
{
    return PackageCard::of(_selectedSku).note;
}

QVariantMap MembershipController::cardAt(int index, int) const
{
    // A card may outlive a list that came back shorter.
    if (index < 0 || index >= static_cast<int>(_skuList.size()))
        return {{QStringLiteral("valid"), false}};
    const VipSkuModel &sku = _skuList[static_cast<size_t>(index)];
    const PackageCard card = PackageCard::of(sku);
    QVariantMap out = card.toVariantMap();
    const bool visible = _visibleSkuIndexes.contains(index);
    const bool counter = !_isJump && card.priceCut && canStartPriceCutAnimation(index) && visible;
    QString number = card.priceNumber;
    if (card.priceCut) {
        number = !_isJump && !isCouponPopupCompleted(index) ? card.originalPriceText : card.promotionalPrice;
        Log::i(QStringLiteral("_feeWidget: showName=") + card.name + QStringLiteral(", isPopShowed=") +
               Log::boolText(_isPopShowed) + QStringLiteral(", isVisible=") + Log::boolText(visible));
    }
    out.insert(QStringLiteral("selected"), index == _selectedSkuIndex);
    out.insert(QStringLiteral("counter"), counter);
    out.insert(QStringLiteral("showSign"), card.priceCut || card.priceSign);
    out.insert(QStringLiteral("number"), number);
    return out;
}

QString MembershipController::buyButtonText() const
{
    const bool member = _parts.users != nullptr && _parts.users->userInfo().vip == 2;
    return member ? QStringLiteral("确认协议并续费") : QStringLiteral("确认协议并开通");
}

void MembershipController::tapHeader()
{
    if (_parts.users != nullptr && _parts.users->isLogin())
        return;
    if (!_parts.login) {
        Log::e(kTag + QStringLiteral("登录入口不可用"));
        return;
    }
    QPointer<MembershipController> self(this);
    LoginStartOptions options;
    options.jumpFrom = RouteNames::membership;
    options.keepCurrentPage = _isJump;
    options.stay = QString::number(_parts.clock->epochMs() - _trackInitTimeMs);
    options.onBeforeNavigate = [self] {
        if (!self.isNull())
            self->resetPrimaryPageDisplayStateAfterNavigation();
    };
    _parts.login(std::move(options));
}

void MembershipController::tapSku(int index)
{
    if (index < 0 || index >= static_cast<int>(_skuList.size()))
        return;
    const VipSkuModel &sku = _skuList[static_cast<size_t>(index)];
    _report(EventConst::vipSkuClick, Json{{"sku_name", sku.showName.value_or(QString()).toStdString()}});
    selectSku(index);
}

void MembershipController::tapPay()
{
    _report(EventConst::vipPayClick, Json{{"sku_id", _selectedSku.id.value_or(0)},
                                          {"sku_name", _selectedSku.showName.value_or(QString()).toStdString()},
                                          {"pay_platform", payPlatformEventLabel(getPayType()).toStdString()}});
    runDetached(showPayDialog(), QStringLiteral("支付失败: "));
}

QCoro::Task<> MembershipController::showPayDialog()
{
    if (!_parts.purchase) {
        Log::i(kTag + QStringLiteral("购买流程不可用"));
        co_return;
    }
    co_await _parts.purchase(*this);
}

QVariant MembershipController::estimatedOffset(int index, double screenWidth, double scale) const
{
    const std::optional<double> offset =
        PackageListGeometry::estimatedOffset(index, static_cast<int>(_skuList.size()), screenWidth, scale);
    return offset ? QVariant(*offset) : QVariant();
}

double MembershipController::centredOffset(double cardX, double cardWidth, double viewWidth, double contentWidth) const
{
    return PackageListGeometry::centredOffset(cardX, cardWidth, viewWidth, contentWidth);
}

void MembershipController::updateVisibleCards(const QVariantList &boxes, double listWidth, bool afterScroll)
{
    if (_skuList.empty() || listWidth <= 0)
        return;
    QList<PackageListGeometry::CardBox> cards;
    for (const QVariant &value : boxes) {
        const QVariantMap box = value.toMap();
        PackageListGeometry::CardBox card;
        card.index = box.value(QStringLiteral("index")).toInt();
        card.built = true;
        card.x = box.value(QStringLiteral("x")).toDouble();
        card.width = box.value(QStringLiteral("width")).toDouble();
        cards.append(card);
    }
    QList<int> visible;
    QStringList names;
    for (int index : PackageListGeometry::fullyVisible(cards, listWidth)) {
        if (index >= static_cast<int>(_skuList.size()))
            continue;
        visible.append(index);
        names.append(_skuList[static_cast<size_t>(index)].showName.value_or(QString()));
    }
    Log::i((afterScroll ? QStringLiteral("滑动结束完全可见的 item: ") : QStringLiteral("完全可见的 item: ")) +
           names.join(QStringLiteral(", ")));
    setVisibleSkuIndexes(visible);
}

void MembershipController::pageRemoved()
{
    resetJump();
    if (_releaseWithPage)
        std::exchange(_releaseWithPage, nullptr)();
}
