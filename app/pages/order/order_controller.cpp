/*
 * Backs the order-history screen. queryOrderList checks the network seam first, then asks the
 * order service, and keeps the orders that come back. cards() turns each stored order into an
 * OrderCard map for the view through cardOf. The services arrive bundled in Parts, either built
 * from the registry or supplied directly, and any of them may be absent. After each await the code
 * checks a QPointer and _closed, so an answer that lands after destruction or close is dropped.
 */
#include "pages/order/order_controller.h"

#include "common/toast_utils.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "core/seams/support_pages.h"
#include "routes/navigator.h"
#include "utils/detached_task.h"
#include "utils/log.h"
#include "utils/string_utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>

namespace {

// Prefix for every log line and for the failure label of each detached task.
const QString kTag = QStringLiteral("[OrderController] ");

// Starts the task without awaiting it; kTag is prepended so a thrown failure is logged with this
// controller's context.
void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

QString channelName(std::optional<qint64> platformId)
{
    // A missing id becomes 0 and falls to default, so it shows an empty label; ids 1 to 4 each
    // have their own label.
    switch (platformId.value_or(0)) {
    case 1:
        return QStringLiteral("微信");
    case 2:
        return QStringLiteral("支付宝");
    case 3:
        return QStringLiteral("苹果");
    case 4:
        return QStringLiteral("华为");
    default:
        return {};
    }
}

} // namespace

// Flattens the card into the keys the view reads: each row becomes a label/value map, and the
// action becomes its name, with none as an empty string.
QVariantMap OrderCard::toVariant() const
{
    QVariantList rowList;
    for (const Row &row : rows)
        rowList << QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}};
    const QString actionName = action == Action::buyAgain ? QStringLiteral("buyAgain")
                               : action == Action::help   ? QStringLiteral("help")
                                                          : QString();
    return {{QStringLiteral("grant"), grant},           {QStringLiteral("title"), title},
            {QStringLiteral("statusText"), statusText}, {QStringLiteral("statusGreen"), statusGreen},
            {QStringLiteral("rows"), rowList},          {QStringLiteral("copyable"), copyable},
            {QStringLiteral("orderId"), orderId},       {QStringLiteral("action"), actionName}};
}

OrderController::Parts OrderController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    // orders stays null when no StoreRecords is registered, which makes every query produce an
    // empty list.
    if (StoreRecords *membership = registry.find<StoreRecords>())
        parts.orders = &membership->orders();
    parts.network = registry.find<NetworkStatus>();
    // The TabSwitcher is looked up each time the callback runs. SupportPages, below, is found
    // once, here.
    parts.showStoreTab = [tabs = Lookup<TabSwitcher>::in(registry)] {
        TabSwitcher *shell = tabs();
        if (shell == nullptr) {
            Log::e(kTag + QStringLiteral("主页面不可用，无法打开会员页"));
            return;
        }
        runDetached(shell->switchToTab(kStoreTab, std::nullopt), QStringLiteral("切换到会员页失败: "));
    };
    parts.openHelp = [support = registry.find<SupportPages>()] {
        if (support == nullptr) {
            Log::e(kTag + QStringLiteral("帮助页面不可用"));
            return;
        }
        runDetached(support->openHelp(), QStringLiteral("打开帮助页面失败: "));
    };
    return parts;
}

OrderController::OrderController(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts))
{
    // The retry action reruns the same query; this controller is its parent.
    _retry = AsyncAction::fromVoid([this] { return queryOrderList(); }, this);
}

void OrderController::onInit()
{
    runDetached(queryOrderList(), QStringLiteral("查询订单失败: "));
}

void OrderController::_setLoadingState(LoadingState state)
{
    // Setting the same state again emits nothing.
    if (_loadingState == state)
        return;
    _loadingState = state;
    emit loadingStateChanged();
}

QCoro::Task<> OrderController::queryOrderList()
{
    // Taken before the first await so a destroyed controller can be detected on resume.
    QPointer<OrderController> self(this);
    _setLoadingState(LoadingState::loading);
    // Emptied and announced up front so a retry drops the old cards while loading.
    _orders.clear();
    emit ordersChanged();
    if (_parts.network != nullptr) {
        const bool offline = co_await _parts.network->isNoNetwork();
        if (self.isNull() || _closed)
            co_return;
        if (offline) {
            Log::i(kTag + QStringLiteral("无网络，不查询订单"));
            _setLoadingState(LoadingState::noNetWork);
            co_return;
        }
    }
    std::vector<VipOrderInfo> orders;
    bool failed = false;
    // Without an order service, orders stays empty and failed stays false, which ends in noData.
    if (_parts.orders != nullptr) {
        ApiResponse<std::vector<VipOrderInfo>> answer = co_await _parts.orders->queryOrderList();
        if (self.isNull() || _closed)
            co_return;
        // A failed answer that still carries data keeps those orders.
        failed = !answer.isSuccess();
        if (answer.data)
            orders = std::move(*answer.data);
    }
    _orders = std::move(orders);
    emit ordersChanged();
    // A non-empty list means success even when the request failed. An empty list is failed or
    // noData depending on the answer.
    if (!_orders.empty())
        _setLoadingState(LoadingState::success);
    else
        _setLoadingState(failed ? LoadingState::failed : LoadingState::noData);
}

QVariantList OrderController::cards() const
{
    QVariantList list;
    // Cards are rebuilt from _orders on every read.
    for (const VipOrderInfo &order : _orders)
        list << cardOf(order).toVariant();
    return list;
}

void OrderController::contact()
{
    if (_parts.openHelp)
        _parts.openHelp();
}

void OrderController::buyAgain()
{
    // The screen is popped before the membership tab is asked for.
    navBack();
    if (_parts.showStoreTab)
        _parts.showStoreTab();
}

void OrderController::copyOrderId(const QString &orderId)
{
    if (orderId.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(orderId);
    ToastUtils::showToast(QStringLiteral("复制成功"));
}

QString OrderController::plainNumber(double value)
{
    // Shortest round-trip digits without trailing zeros. Grant cards instead use fixed two
    // decimals, so 30 shows "30.00" there.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

OrderCard OrderController::cardOf(const VipOrderInfo &order)
{
    OrderCard card;
    // Formatted once and shared by both card kinds. A missing payTime is formatted from an empty
    // string.
    const QString payTime = StringUtils::formatServerDate(order.payTime.value_or(QString()));
    const qint64 recordType = order.recordType.value_or(0);
    // A missing recordType reads as 0, which gives a paid-order card. Only 2 (trial claim) and 3
    // (redemption) give grant cards.
    if (recordType == 2 || recordType == 3) {
        const bool redemption = recordType == 3;
        card.grant = true;
        card.title = redemption ? QStringLiteral("兑换码") : QStringLiteral("新用户体验");
        card.statusText = redemption ? QStringLiteral("兑换成功") : QStringLiteral("领取成功");
        card.statusGreen = true;
        // Grant cards keep orderId empty, copyable false and action none. For example, amount 30
        // gives "¥ 30.00"; a missing amount gives an empty value.
        card.rows = {
            {QStringLiteral("实付 ："),
             order.amount ? QStringLiteral("¥ ") + QString::number(*order.amount, 'f', 2) : QString()},
            {redemption ? QStringLiteral("兑换码 ：") : QStringLiteral("领取方式 ："),
             order.recordMethod().value_or(QString())},
            {redemption ? QStringLiteral("兑换时长 ：") : QStringLiteral("体验时长 ："),
             order.duration.value_or(QString())},
            {redemption ? QStringLiteral("兑换时间 ：") : QStringLiteral("领取时间 ："), payTime},
        };
        return card;
    }
    card.title = order.skuName.value_or(QString());
    const std::optional<qint64> status = order.status;
    // A missing status defaults to 3. Case 3 then uses whether status was present to decide
    // whether to offer buyAgain.
    switch (status.value_or(3)) {
    case 0:
        card.statusText = QStringLiteral("待支付");
        card.statusGreen = true;
        break;
    case 1:
        card.statusText = QStringLiteral("支付确认中");
        card.statusGreen = true;
        break;
    case 2:
        card.statusText = QStringLiteral("支付成功");
        card.statusGreen = true;
        card.action = OrderCard::Action::buyAgain;
        break;
    case 3:
        card.statusText = QStringLiteral("售后中");
        card.statusGreen = true;
        if (status)
            card.action = OrderCard::Action::buyAgain;
        break;
    case 4:
        card.statusText = QStringLiteral("已售后");
        card.action = OrderCard::Action::help;
        break;
    case 5:
        card.statusText = QStringLiteral("已取消");
        break;
    // Unknown status values leave the status text empty, not green, and with no action.
    default:
        break;
    }
    card.orderId = order.orderId.value_or(QString());
    // Every paid card is marked copyable, even with an empty orderId; copyOrderId ignores that
    // empty id.
    card.copyable = true;
    // For example, amount 29.9 with platformId 1 gives "¥ 29.9" and the first channel label.
    card.rows = {
        {QStringLiteral("实付 ："), order.amount ? QStringLiteral("¥ ") + plainNumber(*order.amount) : QString()},
        {QStringLiteral("支付方式 ："), channelName(order.platformId)},
        {QStringLiteral("支付时间 ："), payTime},
        {QStringLiteral("订单编号 ："), card.orderId},
    };
    return card;
}

#include "moc_order_controller.cpp"
