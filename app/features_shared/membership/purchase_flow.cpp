/*
 * Runs one purchase as a chain of coroutines. buy keeps taps from overlapping and awaits _run.
 * _run goes through consent, a blocked account, a guest and the auto-renewal and price dialogs,
 * and reads the store's quote again after each awaited step, stopping once that quote is gone. It
 * then creates the order through _createOrder, pays through the payments part and passes the
 * outcome to _handlePayResult. While the payment is reported pending, _handlePayResult calls
 * _retryQueryOrder and then itself. The only state across calls is _running; every dialog, toast
 * and the loading overlay go through _parts.dialogs.
 */
#include "features_shared/membership/purchase_flow.h"

#include "core/event_const.h"
#include "features_shared/membership/build_channel_rules.h"
#include "features_shared/user/user_manager.h"
#include "utils/json_reader.h"
#include "utils/log.h"

using Json = nlohmann::ordered_json;

namespace {

// Prefix for every log line written by this flow.
const QString kTag = QStringLiteral("[MembershipController] ");
const QString kPayFailed = QStringLiteral("支付失败，请联系客服");

// Picks the contact-dialog title for a failure code that _handlePayResult does not recognise. The
// wx and ali channels get their own text; every other channel gets kPayFailed.
QString channelContactTitle(VrelPayType channel)
{
    switch (channel) {
    case VrelPayType::wx:
        return QStringLiteral("微信支付异常，请联系客服");
    case VrelPayType::ali:
        return QStringLiteral("支付宝支付异常，请联系客服");
    default:
        return kPayFailed;
    }
}

// Builds a JSON-looking text used only for the log line. Each value goes through toString() and is
// quoted, and QVariantMap keeps its keys sorted. For example, {price "19.9", click "1", payment 3}
// becomes {"click":"1","payment":"3","price":"19.9"}.
QString variantJson(const QVariantMap &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << QStringLiteral("\"%1\":\"%2\"").arg(it.key(), it.value().toString());
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace

PurchaseFlow::PurchaseFlow(Parts parts) : _parts(std::move(parts))
{
    // Only these three parts are required. events, users, buildChannel, refreshUser and openHelp
    // may be empty, and each is checked where it is used.
    Q_ASSERT(_parts.orders != nullptr && _parts.payments != nullptr && _parts.dialogs != nullptr);
}

void PurchaseFlow::_report(const EventPair &event, Json params)
{
    // With no reporter the event is dropped, so callers never need to check for one.
    if (_parts.events)
        _parts.events->report(event, std::move(params), false);
}

QCoro::Task<PurchaseResult> PurchaseFlow::buy(PurchaseRequest request)
{
    // A second call while one purchase runs returns a default (stopped) result, without any dialog
    // or log beyond this line.
    if (_running) {
        Log::i(kTag + QStringLiteral("购买流程进行中，忽略本次点击"));
        co_return PurchaseResult{};
    }
    _running = true;
    PurchaseResult result;
    try {
        result = co_await _run(std::move(request));
    } catch (...) {
        _running = false;
        throw;
    }
    _running = false;
    co_return result;
}

QCoro::Task<PurchaseResult> PurchaseFlow::_run(PurchaseRequest request)
{
    using End = PurchaseResult::End;
    // The store's selection now; none once the store went away.
    const auto quoteNow = [&request]() -> std::optional<PurchaseQuote> {
        // An empty quoteNow function is treated exactly like a store that went away.
        return request.quoteNow ? request.quoteNow() : std::nullopt;
    };

    // 1. Consent.
    const bool agreed = co_await _parts.dialogs->askConsent();
    // The quote is read only after consent. A refusal and a vanished store both end as stopped,
    // with nothing shown.
    const std::optional<PurchaseQuote> consented = agreed ? quoteNow() : std::nullopt;
    if (!consented)
        co_return PurchaseResult{};
    Log::i(kTag + QStringLiteral("点击购买按钮, agreementChecked=") + Log::boolText(consented->agreementChecked));

    // 2. A blocked account.
    UserManager *users = _parts.users();
    // Status 2 is the blocked state. A null user lookup skips this step, and step 3 then treats
    // the user as a guest.
    if (users != nullptr && users->userInfo().status == 2) {
        SyncDialogOptions options;
        options.content = QStringLiteral("经核实，该账号多次违反Vrel加速器用户协议，已被限制使用");
        options.cancelString = QStringLiteral("我知道了");
        const DialogDismissArea area = co_await _parts.dialogs->ask(
            QStringLiteral("查看帮助"), QStringLiteral("账号已被限制使用"), std::move(options));
        // Only the confirm button opens help, and only when an openHelp routine exists. Any other
        // dismissal ends as stopped.
        if (area == DialogDismissArea::confirmButton && _parts.openHelp) {
            co_await _parts.openHelp(request.helpContentVisible);
            co_return PurchaseResult{End::helpOpened};
        }
        co_return PurchaseResult{};
    }

    // 3. A guest.
    // No co_await inside ?: here: g++ 12 destroys its temporaries twice.
    QString buildChannel;
    // Without a provider the channel stays an empty string, and the BuildChannelRules checks below
    // decide on that empty value.
    if (_parts.buildChannel)
        buildChannel = co_await _parts.buildChannel();
    // The store may have gone while the channel was awaited, so the quote is read again before it
    // is used.
    std::optional<PurchaseQuote> quote = quoteNow();
    if (!quote)
        co_return PurchaseResult{};
    // A guest whose channel does not require login falls through and buys as a guest.
    if (users == nullptr || !users->isLogin()) {
        Log::i(kTag + QStringLiteral("未登录，弹出登录提醒弹框"));
        if (BuildChannelRules::requiresLoginToBuy(buildChannel))
            co_return PurchaseResult{End::signIn};
    }

    // 4. The auto-renewal agreement.
    if (!quote->agreementChecked && quote->package.isSubscription()) {
        Log::i(QStringLiteral("[MembershipController] 未同意购买协议"));
        // The quote is re-read before acceptance is checked. A store that vanished during the
        // dialog ends silently, without the toast.
        const bool accepted = co_await _parts.dialogs->askAutoRenewal();
        quote = quoteNow();
        if (!quote)
            co_return PurchaseResult{};
        if (!accepted) {
            _parts.dialogs->showToast(QStringLiteral("请先同意购买协议"));
            co_return PurchaseResult{};
        }
        // This lets the store tick its own box, so its next purchase skips this dialog.
        if (request.agreementAccepted)
            request.agreementAccepted();
    }
    Log::i(kTag + QStringLiteral("选择的套餐 ") + vrel::json::dump(quote->package.toJson()));

    // 5. The price and the content notice.
    const VipSkuModel &quoted = quote->package;
    // Activity type 1 makes the promotion fee the price; a missing fee counts as 0. For example,
    // fee 30 with activityFee 19.9 and type 1 gives priceText "19.9"; with any other type it gives
    // "30".
    const bool priceCut = quoted.activity && quoted.activity->activityType == 1;
    const double price = priceCut ? quoted.activity->activityFee.value_or(0.0) : quoted.fee.value_or(0.0);
    const QString priceText = QString::number(price);
    QVariantMap answer;
    if (BuildChannelRules::showsContentNotice(buildChannel)) {
        // The confirm dialog returns a map that holds at least "click". The quote is read again
        // because the user may have changed the selection meanwhile.
        answer = co_await _parts.dialogs->askPayConfirm(priceText);
        quote = quoteNow();
        if (!quote)
            co_return PurchaseResult{};
    } else {
        // When no notice is shown, this builds the same map shape the dialog would give, with
        // click "1", so the check below lets it pass.
        answer = {{QStringLiteral("price"), priceText}, {QStringLiteral("click"), QStringLiteral("1")}};
    }
    // The platform comes from the latest quote, so a channel switched while a dialog was open is
    // the one that gets paid.
    const int platformId = quote->platformId;
    answer.insert(QStringLiteral("payment"), platformId);
    Log::i(kTag + QStringLiteral("选择的支付方式 ") + variantJson(answer));
    // Only click "1" proceeds. A missing key reads as an empty string and also stops the flow.
    if (answer.value(QStringLiteral("click")).toString() != QLatin1String("1"))
        co_return PurchaseResult{};

    // 6. The order, the payment and its outcome. The package is the one read
    // once the dialogs had closed: a promotion that ended while one was open
    // is no longer the package's, and the order must not carry it.
    const VipSkuModel sku = quote->package;
    const bool isSubscription = sku.isSubscription();
    const VrelPayType channel = payTypeOfPlatform(platformId);
    _parts.dialogs->showLoading();
    // A missing SKU id or activity id is sent to the order service as 0.
    const qint64 skuId = sku.id.value_or(0);
    const qint64 activityId = sku.activity ? sku.activity->activityId.value_or(0) : 0;
    const QString skuName = sku.showName.value_or(QString());
    // The choice is reported before ordering, so it is recorded even when order creation fails.
    _report(EventConst::vipSkuChoose, Json{{"sku_id", skuId},
                                           {"sku_name", skuName.toStdString()},
                                           {"pay_platform", payPlatformEventLabel(channel).toStdString()}});
    const std::optional<VipPayInfo> order =
        co_await _createOrder(request.refreshPackages, skuId, activityId, platformId, isSubscription);
    // Order creation returns none once the creation and its retry prompt have both failed or been
    // dismissed.
    if (!order) {
        _parts.dialogs->dismissLoading();
        co_return PurchaseResult{};
    }
    PayResult result = co_await _parts.payments->pay(channel, *order, isSubscription);
    result.putExtraData(isSubscription);
    Log::i(kTag + QStringLiteral("支付结果 ===== ") + result.toString());
    // _handlePayResult decides between paid and unpaid. Every path that reaches an order ends in
    // one of these two.
    const PurchaseResult ended =
        co_await _handlePayResult(request.refreshPackages, std::move(result), channel, *order, isSubscription, skuName);
    co_return ended;
}

// An auto-renewing package asks for a sign-up QR code and needs both its url and its code. The
// code becomes orderId and the url serves both channels. Other packages get a common order. On
// failure this dismisses the loading overlay and, when allowRetry is set, runs the retry prompt.
QCoro::Task<std::optional<VipPayInfo>> PurchaseFlow::_createOrder(Refresh refreshPackages, qint64 skuId,
                                                                  qint64 activityId, qint64 platformId,
                                                                  bool isSubscription, bool allowRetry)
{
    std::optional<VipPayInfo> order;
    if (isSubscription) {
        const std::optional<ApiResponse<PCSubscribeInfoModel>> answer =
            co_await _parts.orders->createPCSubscribeQrCode(skuId, activityId, platformId);
        const std::optional<PCSubscribeInfoModel> signUp = answer ? answer->data : std::nullopt;
        const QString url = signUp ? signUp->url.value_or(QString()) : QString();
        const QString code = signUp ? signUp->code.value_or(QString()) : QString();
        if (!url.isEmpty() && !code.isEmpty()) {
            // Both channels show the sign-up page's address.
            VipPayInfo info;
            info.orderId = code;
            info.aliOrderStr = url;
            info.wechatNativeParam = WechatNativeParam{url};
            order = std::move(info);
        } else if (answer && answer->code == 4413 && refreshPackages) {
            co_await refreshPackages();
        }
    } else {
        order = co_await _parts.orders->createCommonOrder(skuId, activityId, platformId);
    }
    if (order)
        co_return order;
    _parts.dialogs->dismissLoading();
    // The prompt's retry closure calls back in with allowRetry false, so a failed retry returns
    // here at once instead of opening a second, nested prompt.
    if (!allowRetry)
        co_return std::nullopt;

    using Answer = std::optional<VipPayInfo>;
    PurchaseDialogs::Prompt<VipPayInfo> options;
    options.contactTitle = QStringLiteral("创建订单失败，请联系客服");
    // Any created order counts as success for the prompt.
    options.successPredicate = [](const Answer &answer) { return answer.has_value(); };
    // The closure captures this, so the flow must outlive the prompt.
    const PurchaseDialogs::Retry<VipPayInfo> retry = [this, refreshPackages, skuId, activityId, platformId,
                                                      isSubscription]() -> QCoro::Task<Answer> {
        _parts.dialogs->showLoading();
        Answer again = co_await _createOrder(refreshPackages, skuId, activityId, platformId, isSubscription, false);
        // A failed retry resets the dialogs' counter kept under kCreateOrderFlag.
        if (!again)
            _parts.dialogs->resetRetryCount(kCreateOrderFlag);
        co_return again;
    };
    co_return co_await _parts.dialogs->retryOrder(kCreateOrderFlag, retry, QStringLiteral("创建订单失败，请重试"),
                                                  std::move(options));
}

QCoro::Task<PurchaseResult> PurchaseFlow::_handlePayResult(Refresh refreshPackages, PayResult result,
                                                           VrelPayType channel, VipPayInfo order, bool isSubscription,
                                                           QString skuName)
{
    // On success the user and then the package list are refreshed before the overlay is dismissed,
    // so the overlay stays up during both refreshes.
    if (result.isSuccess) {
        Log::i(kTag + QStringLiteral("查询到支付成功"));
        _report(EventConst::vipSkuSold, Json{{"sku_name", skuName.toStdString()}});
        if (_parts.refreshUser)
            co_await _parts.refreshUser();
        if (refreshPackages)
            co_await refreshPackages();
        _parts.dialogs->dismissLoading();
        _parts.dialogs->showToast(QStringLiteral("支付成功"));
        co_return PurchaseResult{PurchaseResult::End::paid};
    }
    Log::i(kTag + QStringLiteral("查询到支付失败"));
    _report(EventConst::vipSkuUnsold, Json{{"sku_name", skuName.toStdString()},
                                           {"error_code", result.code},
                                           {"error_description", result.desc.toStdString()}});
    // For the not-paid code the overlay stays up while the packages refresh below, and it is
    // dismissed at that later step.
    if (result.code != PayResult::orderNotPay(channel).code)
        _parts.dialogs->dismissLoading();
    // Codes are compared with this channel's own PayResult factories, because each channel carries
    // its own set of codes.
    if (result.code == PayResult::orderFailed(channel).code) {
        Log::e(kTag + QStringLiteral("支付失败，orderFailed"));
        co_await _parts.dialogs->showContact(kPayFailed);
    } else if (result.code == PayResult::orderPending(channel).code) {
        // A polled result is handled by recursion, so a poll that again reports pending brings the
        // prompt back. When no result comes back (cancelled, or no order id) the flow ends as
        // unpaid.
        const std::optional<PayResult> again = co_await _retryQueryOrder(channel, order, isSubscription);
        if (again) {
            const PurchaseResult ended = co_await _handlePayResult(
                std::move(refreshPackages), *again, channel, std::move(order), isSubscription, std::move(skuName));
            co_return ended;
        }
    } else if (result.code == PayResult::orderNotPay(channel).code) {
        if (refreshPackages)
            co_await refreshPackages();
        _parts.dialogs->dismissLoading();
        // The service's message is shown only when extraData is an object whose "showMessage" is a
        // non-empty string.
        const Json *message =
            result.extraData && result.extraData->is_object() && result.extraData->contains("showMessage")
                ? &(*result.extraData)["showMessage"]
                : nullptr;
        if (message != nullptr && message->is_string() && !message->get<std::string>().empty())
            _parts.dialogs->showToast(QString::fromStdString(message->get<std::string>()));
    } else {
        // Any code not matched above gets the channel's contact title from channelContactTitle.
        co_await _parts.dialogs->showContact(channelContactTitle(channel));
    }
    co_return PurchaseResult{PurchaseResult::End::unpaid};
}

QCoro::Task<std::optional<PayResult>> PurchaseFlow::_retryQueryOrder(VrelPayType channel, VipPayInfo order,
                                                                     bool isSubscription)
{
    const QString id = order.orderId.value_or(QString());
    // Without an order id nothing can be polled, so the contact dialog is shown and no retry
    // prompt appears.
    if (id.isEmpty()) {
        Log::e(kTag + QStringLiteral("_retryQueryOrder 订阅支付状态查询：orderId或code为空"));
        co_await _parts.dialogs->showContact(QStringLiteral("查询支付结果失败，请重试"));
        co_return std::nullopt;
    }
    using Answer = std::optional<PayResult>;
    PurchaseDialogs::Prompt<PayResult> options;
    options.contactTitle = QStringLiteral("查询到支付状态为待支付，请联系客服");
    // Tells the prompt that only a successful payment counts as success.
    options.successPredicate = [](const Answer &answer) { return answer && answer->isSuccess; };
    // Copying the two pointers lets the closure work without capturing this.
    AppPurChaseService *payments = _parts.payments;
    PurchaseDialogs *dialogs = _parts.dialogs;
    const PurchaseDialogs::Retry<PayResult> retry = [payments, dialogs, channel, id,
                                                     isSubscription]() -> QCoro::Task<Answer> {
        dialogs->showLoading();
        std::optional<PayResult> polled;
        // Both queries use the same id: a sign-up's code, or the order id of a one-off order.
        if (isSubscription)
            polled = co_await payments->querySubscribeFromSever(channel, id);
        else
            polled = co_await payments->queryPayInfoFromSever(channel, id);
        PayResult result = std::move(*polled);
        result.putExtraData(isSubscription);
        dialogs->dismissLoading();
        co_return result;
    };
    const Answer answer =
        co_await _parts.dialogs->retryPayQuery(kPayStatusFlag, retry, QStringLiteral("查询到您的订单未支付"), options);
    // When the prompt returns none, the user is taken to have cancelled, and this is logged with
    // the channel's clientCancel text.
    if (!answer)
        Log::i(kTag + QStringLiteral("用户取消查询: ") + PayResult::clientCancel(channel).toString());
    co_return answer;
}
