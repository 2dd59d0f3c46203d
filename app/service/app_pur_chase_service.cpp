/*
 * Runs a scan-to-pay purchase: pay() records the order id or subscription code in the store,
 * _payWithCode() shows the payment code or page on the PaymentScreen, waits kScanWait, then polls
 * the order server through queryPayInfoFromSever() or querySubscribeFromSever() until a final
 * state or until the retries run out. _isPaying marks a payment in progress. _queryRetryCount is
 * shared by both polling loops and put back to zero on every exit where the service still exists.
 * After each co_await the QPointer self is checked, because the service can be deleted while
 * suspended; in that case the result is orderPending and no member is touched.
 */
#include "service/app_pur_chase_service.h"

#include "extension/string_extension.h"
#include "utils/log.h"

#include <QPointer>
#include <QUrl>

namespace {

const QString kTag = QStringLiteral("[AppPurChaseService] ");

// The dialog of a channel: title, subtitle.
struct ChannelTexts {
    QString title;
    QString subtitle;
};

// The wx channel gets its own title and subtitle; every other channel, supported or not, gets the
// Alipay pair.
ChannelTexts textsOf(VrelPayType channel)
{
    if (channel == VrelPayType::wx)
        return {QStringLiteral("微信扫码支付"), QStringLiteral("请用微信扫码完成支付")};
    return {QStringLiteral("支付宝扫码支付"), QStringLiteral("请用支付宝扫码完成支付")};
}

} // namespace

AppPurChaseService::AppPurChaseService(OrderServer &orders, SPStore &store, vrel::async::Clock &clock,
                                       PaymentScreen *screen, QObject *parent)
    : QObject(parent), _orders(orders), _store(store), _clock(clock), _screen(screen)
{
}

QCoro::Task<> AppPurChaseService::initService()
{
    co_return;
}

QCoro::Task<PayResult> AppPurChaseService::pay(VrelPayType channel, VipPayInfo order, bool isSubscription)
{
    // Set before any check; each return below that runs while the service still exists clears it
    // again.
    _isPaying = true;
    QPointer<AppPurChaseService> self(this);
    const QString id = order.orderId.value_or(QString());
    if (id.isEmpty()) {
        Log::e(kTag + QStringLiteral("待处理订单号或订阅code为空"));
        _isPaying = false;
        co_return PayResult::orderOrCodeEmpty(channel);
    }
    try {
        // The id is stored before the channel is checked, under the code key for subscriptions and
        // the order-id key otherwise; the polling loops remove it only on success, and for
        // subscriptions also on failure.
        co_await _store.setString(isSubscription ? kPendingOrderCodeKey : kPendingOrderIdKey, id);
        if (self.isNull())
            co_return PayResult::orderPending(channel);
        Log::i(kTag + QStringLiteral("已保存待处理订单号或订阅code到本地存储: ") + id);
        // A channel without a routine here ends at once; its stored order is
        // the recovery's to forget.
        if (!canPayOnThisClient(channel)) {
            Log::e(kTag + QStringLiteral("不支持的支付方式: ") + toString(channel));
            _isPaying = false;
            co_return PayResult::typeError(channel);
        }
        PayResult result = co_await _payWithCode(channel, std::move(order), isSubscription);
        if (!self.isNull())
            _isPaying = false;
        co_return result;
    } catch (...) {
        if (!self.isNull())
            _isPaying = false;
        throw;
    }
}

QCoro::Task<PayResult> AppPurChaseService::_payWithCode(VrelPayType channel, VipPayInfo order, bool isSubscription)
{
    const bool wechat = channel == VrelPayType::wx;
    // WeChat pays from the native param's url and any other channel from aliOrderStr; a missing
    // value gives an empty address and so orderUrlEmpty.
    const QString address =
        wechat ? (order.wechatNativeParam ? order.wechatNativeParam->url.value_or(QString()) : QString())
               : order.aliOrderStr.value_or(QString());
    if (address.isEmpty())
        co_return PayResult::orderUrlEmpty(channel);
    // Alipay's one-off payment is the provider's own page, loaded in an
    // embedded view: only over https.
    const bool webPage = !wechat && !isSubscription;
    if (webPage && QUrl(address).scheme() != QLatin1String("https")) {
        Log::e(kTag + QStringLiteral("支付页面地址不是 https，已拒绝打开"));
        co_return PayResult::orderUrlEmpty(channel);
    }

    // Whether the dialog is still open and whether polling has ended, shared
    // with the dialog's closing callback (which may run after this task).
    struct Shown {
        bool open = true;
        bool ended = false;
    };
    // Held by a shared pointer so that the closing callback still has it when the dialog is closed
    // after this task has finished.
    auto shown = std::make_shared<Shown>();
    QPointer<AppPurChaseService> self(this);
    const ChannelTexts texts = textsOf(channel);
    if (_screen != nullptr) {
        _screen->dismissLoading();
        PaymentScreen *screen = _screen;
        // When the user closes the dialog before polling ends, a loading indicator takes its place
        // until the result arrives.
        _screen->showCode(PaymentCode{texts.title, texts.subtitle, address, webPage}, [shown, screen, self] {
            shown->open = false;
            if (!shown->ended && !self.isNull())
                screen->showLoading();
        });
    } else {
        shown->open = false;
    }

    // Gives the user kScanWait to scan before the first query; closing the dialog does not shorten
    // this wait.
    co_await _clock.sleep(kScanWait);
    if (self.isNull())
        co_return PayResult::orderPending(channel);
    if (_screen != nullptr)
        _screen->showBottomToast(kQueryingToast);
    const QString id = order.orderId.value_or(QString());
    // No co_await inside ?: here: g++ 12 destroys its temporaries twice.
    std::optional<PayResult> polled;
    if (isSubscription)
        polled = co_await querySubscribeFromSever(channel, id);
    else
        polled = co_await queryPayInfoFromSever(channel, id);
    // Both branches above assign polled, so it always holds a value here.
    PayResult result = std::move(*polled);
    if (self.isNull())
        co_return result;
    // Marks polling as ended so that a later close of the dialog no longer shows the loading
    // indicator; then whichever of the dialog or the indicator is up is taken down.
    shown->ended = true;
    if (_screen != nullptr) {
        if (shown->open)
            _screen->closeCode();
        else
            _screen->dismissLoading();
    }
    co_return result;
}

QCoro::Task<PayResult> AppPurChaseService::queryPayInfoFromSever(VrelPayType channel, QString orderId)
{
    // An empty id gives orderOrCodeDeleted without asking the server.
    if (orderId.isEmpty()) {
        Log::e(kTag + QStringLiteral("queryPayInfoFromSever 订阅支付状态查询：orderId为空"));
        co_return PayResult::orderOrCodeDeleted(channel);
    }
    QPointer<AppPurChaseService> self(this);
    for (;;) {
        const std::optional<VipOrderInfo> order = co_await _orders.queryOrderInfo(orderId);
        if (self.isNull())
            co_return PayResult::orderPending(channel);
        PayResult::Json extra = PayResult::Json::object();
        extra["showMessage"] =
            order && order->showMessage ? PayResult::Json(order->showMessage->toStdString()) : PayResult::Json(nullptr);
        const std::optional<qint64> status = order ? order->status : std::nullopt;
        // A subscription that is not yet paid is checked before the status and ends the loop at
        // once.
        if (order && order->isSubscriptButNotPay()) {
            _queryRetryCount = 0;
            co_return PayResult::orderNotPay(channel, extra);
        }
        if (status == VipOrderInfo::kPaid) {
            Log::i(kTag + QStringLiteral("支付状态查询：=== 服务器返回支付/订阅成功 ==="));
            _queryRetryCount = 0;
            // The pending order is forgotten only after a paid reply, and the result waits for the
            // store removal to finish.
            co_await _store.remove(kPendingOrderIdKey);
            co_return PayResult::orderSuccess(channel);
        }
        // Waiting or being confirmed: asked again while retries are left.
        const bool waiting = status == 0 || status == 1;
        // If kMaxQueryRetries were 3, waiting replies would raise the count to 1, 2 and 3 with a
        // kRetryInterval sleep after each, so the server is asked four times; the fourth waiting
        // reply falls through with retriesSpent true and gives orderPending.
        if (waiting && _queryRetryCount < kMaxQueryRetries) {
            Log::i(kTag + QStringLiteral("支付状态查询：服务器返回支付/订阅确认中，") +
                   QString::number(kRetryInterval.count() / 1000) + QStringLiteral("秒后即将重试，当前重试次数=") +
                   QString::number(_queryRetryCount));
            ++_queryRetryCount;
            co_await _clock.sleep(kRetryInterval);
            if (self.isNull())
                co_return PayResult::orderPending(channel);
            continue;
        }
        // An order that could not be read, any other state, or the retries
        // spent. The key stays for the recovery.
        Log::e(kTag + QStringLiteral("支付状态查询：服务器返回其他状态=") + numberOrNull(status));
        // A missing order or an unknown status fails at once while retries are left; once the
        // retries are spent, the result is pending.
        const bool retriesSpent = _queryRetryCount >= kMaxQueryRetries;
        _queryRetryCount = 0;
        co_return retriesSpent ? PayResult::orderPending(channel) : PayResult::orderFailed(channel);
    }
}

QCoro::Task<PayResult> AppPurChaseService::querySubscribeFromSever(VrelPayType channel, QString code)
{
    if (code.isEmpty()) {
        Log::e(kTag + QStringLiteral("querySubscribeFromSever 订阅支付状态查询：code为空"));
        co_return PayResult::orderOrCodeDeleted(channel);
    }
    QPointer<AppPurChaseService> self(this);
    for (;;) {
        const std::optional<OrderSubscribeStatusModel> state = co_await _orders.querySubscribeStatusPC(code);
        if (self.isNull())
            co_return PayResult::orderPending(channel);
        // Unlike the one-off loop, a missing state or an unknown status is not a failure here: the
        // loop keeps retrying until the limit.
        const std::optional<qint64> status = state ? state->status : std::nullopt;
        Log::i(kTag + QStringLiteral("订阅支付状态查询：服务端返回 status=") + numberOrNull(status));
        if (status == 4) {
            Log::i(kTag + QStringLiteral("订阅支付状态查询：=== 服务器返回订阅成功 ==="));
            _queryRetryCount = 0;
            co_await _store.remove(kPendingOrderCodeKey);
            co_return PayResult::orderSuccess(channel);
        }
        if (status == 3) {
            Log::i(kTag + QStringLiteral("订阅支付状态查询：已签约待支付，结束查询流程"));
            _queryRetryCount = 0;
            co_return PayResult::orderNotPay(channel);
        }
        // Only status 5 or 6 ends the loop as a failure and forgets the stored code; spent retries
        // leave the code stored and report pending.
        const bool failed = status == 5 || status == 6;
        if (!failed && _queryRetryCount < kMaxQueryRetries) {
            Log::i(kTag + QStringLiteral("订阅支付状态查询：继续等待支付结果，") +
                   QString::number(kRetryInterval.count() / 1000) + QStringLiteral("秒后重试，当前重试次数=") +
                   QString::number(_queryRetryCount) + QStringLiteral("，status=") + numberOrNull(status));
            ++_queryRetryCount;
            co_await _clock.sleep(kRetryInterval);
            if (self.isNull())
                co_return PayResult::orderPending(channel);
            continue;
        }
        Log::e(kTag + QStringLiteral("订阅支付状态查询：等待结束或返回终态，status=") + numberOrNull(status) +
               QStringLiteral("，重试次数=") + QString::number(_queryRetryCount));
        _queryRetryCount = 0;
        if (failed) {
            co_await _store.remove(kPendingOrderCodeKey);
            co_return PayResult::orderFailed(channel);
        }
        co_return PayResult::orderPending(channel);
    }
}

#include "moc_app_pur_chase_service.cpp"
