/*
 * Recovers the outcome of a payment the client did not see end. checkPaymentStatus reads the
 * stored order id and sign-up code and starts queryPendingOrderStatus detached, logging any error
 * that escapes it. The coroutine asks the order service about the code, then the id, and refreshes
 * the user when either reports paid. Afterwards it removes each key that still names what it asked
 * about, unless a payment is running. A QPointer to the object is checked after every co_await, so
 * a recovery destroyed mid-query stops without touching its members.
 */
#include "service/pending_payment_recovery.h"

#include "extension/string_extension.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QDateTime>
#include <QPointer>

namespace {

const QString kPendingPaymentRecoveryTag = QStringLiteral("[MainController] ");

// Local wall-clock time with milliseconds, used only in log lines.
QString timeText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Fifteen significant digits, so an amount is not rounded to the default six; an absent value
// prints as "null".
QString numberText(std::optional<double> value)
{
    return value ? QString::number(*value, 'g', 15) : QStringLiteral("null");
}

} // namespace

// Only references are kept to the order client, the store and the payment service, so all three
// must outlive this object. An empty refreshUser means a paid order is only logged.
PendingPaymentRecovery::PendingPaymentRecovery(OrderServer &orders, SPStore &store, const AppPurChaseService &payments,
                                               RefreshUser refreshUser, QObject *parent)
    : QObject(parent), _orders(orders), _store(store), _payments(payments), _refreshUser(std::move(refreshUser))
{
}

void PendingPaymentRecovery::checkPaymentStatus()
{
    Log::i(kPendingPaymentRecoveryTag + QStringLiteral("=== 支付状态检查开始 ===，时间: ") + timeText());
    const QString orderId = _store.getString(AppPurChaseService::kPendingOrderIdKey);
    const QString orderCode = _store.getString(AppPurChaseService::kPendingOrderCodeKey);
    // Either key alone starts a pass; an empty one is skipped inside the coroutine.
    if (!orderId.isEmpty() || !orderCode.isEmpty()) {
        Log::i(kPendingPaymentRecoveryTag + QStringLiteral("发现待处理订单: pendingOrderId=") + orderId +
               QStringLiteral("，pendingOrderCode=") + orderCode + QStringLiteral("，开始查询状态，时间: ") +
               timeText());
        // startDetached returns at once, so the completion line below is logged before any answer
        // arrives. The handler sees only errors the coroutine's own catch of std::exception lets
        // through.
        vrel::async::startDetached(queryPendingOrderStatus(orderId, orderCode), [](std::exception_ptr e) {
            Log::e(kPendingPaymentRecoveryTag + QStringLiteral("查询待处理订单状态异常: ") +
                   vrel::async::describeError(e));
        });
    } else {
        Log::i(QStringLiteral("[MainController] 本地存储中无待处理订单记录"));
    }
    Log::i(QStringLiteral("[MainController] === 支付状态检查完成 ==="));
}

QCoro::Task<> PendingPaymentRecovery::queryPendingOrderStatus(QString orderId, QString orderCode)
{
    // After each co_await the object may be gone, and reading _orders, _store or _refreshUser then
    // would use freed memory; every resumption checks this first.
    QPointer<PendingPaymentRecovery> self(this);
    // Set only by the catch, so the last log line tells an exceptional pass from a normal one; the
    // keys are removed either way.
    bool failed = false;
    try {
        Log::i(kPendingPaymentRecoveryTag + QStringLiteral("开始查询待处理订单状态: orderId=") + orderId +
               QStringLiteral(", orderCode=") + orderCode);
        // The sign-up is asked first, and its outcome does not stop the order query below.
        if (!orderCode.isEmpty()) {
            const std::optional<OrderSubscribeStatusModel> state = co_await _orders.querySubscribeStatusPC(orderCode);
            if (self.isNull())
                co_return;
            // An absent answer, such as a failed query, counts as not paid and is only logged.
            if (state && state->isSignedAndPaid()) {
                Log::i(QStringLiteral("[MainController] 待处理订阅订单支付成功，更新用户信息"));
                if (_refreshUser)
                    co_await _refreshUser();
                if (self.isNull())
                    co_return;
            } else {
                Log::i(kPendingPaymentRecoveryTag + QStringLiteral("待处理订阅订单支付未完成，状态: ") +
                       (state ? state->toString() : QStringLiteral("null")));
            }
        }
        if (!orderId.isEmpty()) {
            const std::optional<VipOrderInfo> order = co_await _orders.queryOrderInfo(orderId);
            if (self.isNull())
                co_return;
            // An absent order logs nothing here and still lets the keys be removed below.
            if (order) {
                Log::i(kPendingPaymentRecoveryTag + QStringLiteral("待处理订单查询成功: ") +
                       vrel::json::dump(order->toJson()));
                Log::i(kPendingPaymentRecoveryTag + QStringLiteral("订单状态: ") + numberOrNull(order->status) +
                       QStringLiteral("，支付时间: ") + order->payTime.value_or(QStringLiteral("null")) +
                       QStringLiteral("，订单金额: ") + numberText(order->amount) + QStringLiteral("分"));
                // Only kPaid refreshes the user; any other or missing status is logged as
                // unfinished.
                if (order->status == VipOrderInfo::kPaid) {
                    Log::i(QStringLiteral("[MainController] 待处理订单支付成功，更新用户信息"));
                    if (_refreshUser)
                        co_await _refreshUser();
                    if (self.isNull())
                        co_return;
                } else {
                    Log::i(kPendingPaymentRecoveryTag + QStringLiteral("待处理订单支付未完成，状态: ") +
                           numberOrNull(order->status));
                }
            }
        }
    } catch (const std::exception &e) {
        Log::e(kPendingPaymentRecoveryTag + QStringLiteral("查询待处理订单状态异常，时间: ") + timeText() +
               QStringLiteral("，错误: ") + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (self.isNull())
        co_return;
    // One pass is all a stored order gets, whatever the answers: an order the
    // service no longer knows, or one that never leaves its waiting state,
    // would otherwise be asked about at every start and every return. While a
    // payment runs the keys are its own poll's.
    if (_payments.isPaying()) {
        Log::i(kPendingPaymentRecoveryTag + QStringLiteral("支付进行中，保留待处理订单记录"));
        co_return;
    }
    // A key goes only while it still names the order asked about: a payment
    // that started and ended meanwhile has stored its own.
    if (!orderId.isEmpty() && _store.getString(AppPurChaseService::kPendingOrderIdKey) == orderId)
        co_await _store.remove(AppPurChaseService::kPendingOrderIdKey);
    // Removal is awaited, so the object is checked again before the second key is touched.
    if (self.isNull())
        co_return;
    if (!orderCode.isEmpty() && _store.getString(AppPurChaseService::kPendingOrderCodeKey) == orderCode)
        co_await _store.remove(AppPurChaseService::kPendingOrderCodeKey);
    if (self.isNull())
        co_return;
    Log::i(failed ? QStringLiteral("[MainController] 异常情况下已清除本地存储")
                  : QStringLiteral("[MainController] 已清除待处理订单记录"));
}

#include "moc_pending_payment_recovery.cpp"
