// The purchase flow against the fake service on a manual clock, with the
// shell's real dialogs answered as a user would: a blocked account (told why,
// no order; its help page resets the store once it shows), the build
// channel's gates (a guest's login first on "2004", which a signed-in buyer
// skips, the content notice on "2001" and its close),
// the auto-renewal agreement asked once, a sign-up refused with 4413 (the
// package list again, then the "createOrderFail" prompt), a payment still
// pending (the "orderPayStatusQuery" prompt and, still pending, the contact
// dialog), a retry that ends failed sending the next pending payment straight
// to the contact dialog, a promotion that runs out while a dialog is open
// (the order goes without it), and the Huawei wallet (its order made and
// stored, then the contact dialog). A payment confirmed on the fake's page
// ends with the user refreshed and "支付成功", after which a pushed store
// page closes.

#include "common/dialog/common_dialog_error_retry.h"
#include "common/toast_utils.h"
#include "core/seams/support_pages.h"
#include "event/event_sdk.h"
#include "fakes/fake_store.h"
#include "features_shared/membership/membership_services.h"
#include "features_shared/membership/purchase_flow.h"
#include "features_shared/user/user_manager.h"
#include "models/init_info.h"
#include "pages/membership/membership_controller.h"
#include "pages_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/pending_payment_recovery.h"
#include "support/async_support.h"
#include "support/scoped_service.h"
#include "support/seam_fakes.h"
#include "utils/agreement_key.h"
#include "utils/utils_support.h"

#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;

namespace {

// The payment dialog: which codes were shown; closed by the service.
struct CodeScreen final : PaymentScreen {
    QStringList codes;
    void showCode(PaymentCode code, std::function<void()> closed) override
    {
        codes << code.address;
        _closed = std::move(closed);
    }
    void closeCode() override
    {
        if (auto done = std::exchange(_closed, nullptr))
            done();
    }
    void showLoading() override { CommonDialog::showLoadingDialog(); }
    void dismissLoading() override { CommonDialog::dismissLoading(); }
    void showBottomToast(const QString &) override {}

private:
    std::function<void()> _closed;
};

Json storePackage(qint64 id, const char *name, qint64 type)
{
    return Json{{"id", id},  {"showName", name}, {"type", type},
                {"fee", 30}, {"days", 30},       {"payList", Json::array({1, 2})}};
}

class PurchaseFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        runSync(store->setBool(kAgreementKey, true));
        fake.setPackages(Json::array({storePackage(1, "月卡", 1), storePackage(2, "连续包月", 2)}));
        api = HttpUtils::withBaseUrl(service.origin());
        catalogue = std::make_unique<VipService>(api, events);
        orders.emplace(api);
        payments = std::make_unique<AppPurChaseService>(*orders, *store, clock, &screen);
        PurchaseFlow::Parts parts;
        parts.orders = &*orders;
        parts.payments = payments.get();
        parts.dialogs = &dialogs;
        parts.events = events;
        parts.users = Lookup<UserManager>([this] { return buyer.get(); });
        parts.buildChannel = [this]() -> QCoro::Task<QString> {
            if (whileChannelRead)
                whileChannelRead();
            co_return QString(channel);
        };
        parts.refreshUser = [this]() -> QCoro::Task<bool> {
            ++refreshes;
            co_return true;
        };
        parts.openHelp = [this](std::function<void()> contentVisible) -> QCoro::Task<> {
            ++helps;
            helpContentVisible = std::move(contentVisible);
            co_return;
        };
        flow = std::make_unique<PurchaseFlow>(std::move(parts));

        MembershipController::Parts storeParts;
        storeParts.catalogue = catalogue.get();
        storeParts.store = &*store;
        storeParts.clock = &clock;
        storeParts.events = events.get();
        storeParts.purchase = [this](PurchaseRequest request) { return flow->buy(std::move(request)); };
        storeParts.login = [this](LoginStartOptions) { ++logins; };
        controller = std::make_unique<MembershipController>(std::move(storeParts));
        controller->onInit();
        ASSERT_TRUE(waitUntil([&] { return controller->loadingState() == LoadingState::success; }));
        settle();
    }
    void TearDown() override
    {
        if (controller)
            controller->onClose();
        controller.reset();
        CommonDialogErrorRetry::resetRetryCount(PurchaseFlow::kCreateOrderFlag);
        CommonDialogErrorRetry::resetRetryCount(PurchaseFlow::kPayStatusFlag);
        if (buyer) {
            buyer.reset();
            runSync(EventSdk::clearUserInfo());
        }
    }

    // `user` signed in as the buyer (a guest buys while there is none).
    void signIn(Json user)
    {
        const std::optional<InitInfo> account =
            InitInfo::fromJson(Json{{"token", "token-1"}, {"userInfo", std::move(user)}});
        ASSERT_TRUE(account.has_value());
        buyer = std::make_unique<UserManager>(UserManager::Collaborators{});
        runSync(buyer->updateAppInfo(account));
        ASSERT_TRUE(buyer->isLogin());
    }

    size_t requests(const QString &path) const { return service.received(path).size(); }
    QStringList eventNames() const { return events->names(); }

    // Moves the clock on a second at a time while the purchase waits on it,
    // until `reached` holds.
    bool runUntil(const std::function<bool()> &reached)
    {
        for (int second = 0; second < 200; ++second) {
            if (!waitUntil([&] { return reached() || clock.pendingTimers() > 0; }))
                return false;
            if (reached())
                return true;
            clock.advance(1s);
        }
        return false;
    }

    // The newest awaited card with `title`, once it shows.
    DialogSyncBaseController *card(const QString &title)
    {
        DialogSyncBaseController *found = nullptr;
        runUntil([&] {
            found = syncCard();
            return found != nullptr && found->title() == title;
        });
        return found != nullptr && found->title() == title ? found : nullptr;
    }

    // The order the payment dialog shows, paid on the fake's page.
    void payShownOrder()
    {
        ASSERT_TRUE(runUntil([&] { return !screen.codes.isEmpty(); }));
        const QString id = QUrlQuery(QUrl(screen.codes.last())).queryItemValue(QStringLiteral("id"));
        ASSERT_TRUE(fake.pay(id));
    }

    void selectPackage(qint64 id)
    {
        for (int i = 0; i < int(controller->skus().size()); ++i) {
            if (controller->skus()[size_t(i)].id == id)
                controller->selectSku(i);
        }
    }

    RootReset reset;
    ScopedStore store{memoryStore()};
    ManualClock clock;
    FakeService service;
    FakeStore fake{service};
    HttpUtils api = HttpUtils::withBaseUrl(QString());
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::unique_ptr<VipService> catalogue;
    std::optional<OrderServer> orders;
    CodeScreen screen;
    std::unique_ptr<AppPurChaseService> payments;
    OverlayPurchaseDialogs dialogs;
    // The buyer; none: a guest.
    std::unique_ptr<UserManager> buyer;
    std::unique_ptr<PurchaseFlow> flow;
    std::unique_ptr<MembershipController> controller;
    QString channel = QStringLiteral("2022");
    // What the user does while the purchase reads the build channel.
    std::function<void()> whileChannelRead;
    int logins = 0;
    int refreshes = 0;
    int helps = 0;
    // What the last help page opened runs once it shows its content.
    std::function<void()> helpContentVisible;
};

} // namespace

// A blocked account is told why before anything else and orders nothing,
// however it answers: "查看帮助" opens the help page, which takes the store
// back to its start once it shows its content, "我知道了" only closes the
// dialog. The channel would show the content notice and the package asks
// for the auto-renewal agreement: neither comes.
TEST_F(PurchaseFlowTest, ABlockedAccountIsToldWhyAndOrdersNothing)
{
    struct Case {
        const char *name;
        bool help;
        int helps;
    };
    const std::vector<Case> cases = {
        {"查看帮助 opens the help page", true, 1},
        {"我知道了 only closes the dialog", false, 0},
    };
    channel = QStringLiteral("2001");
    ASSERT_NO_FATAL_FAILURE(signIn(Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}, {"status", 2}}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        helps = 0;
        helpContentVisible = nullptr;
        events->events.clear();
        service.clearReceived();
        selectPackage(2);
        controller->selectPaymentMethod(1);
        ASSERT_TRUE(controller->selectedSku().isSubscription());

        Pending<void> purchase(controller->showPayDialog());
        DialogSyncBaseController *blocked = card(QStringLiteral("账号已被限制使用"));
        ASSERT_NE(blocked, nullptr);
        EXPECT_EQ(blocked->content(), QStringLiteral("经核实，该账号多次违反Vrel加速器用户协议，已被限制使用"));
        EXPECT_EQ(blocked->confirmText(), QStringLiteral("查看帮助"));
        EXPECT_EQ(blocked->cancelText(), QStringLiteral("我知道了"));
        if (c.help)
            blocked->confirm();
        else
            blocked->cancel();
        ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
        EXPECT_FALSE(purchase.failed());

        EXPECT_EQ(helps, c.helps);
        EXPECT_EQ(controller->selectedSkuIndex(), 1);
        if (c.help) {
            ASSERT_TRUE(helpContentVisible);
            helpContentVisible();
            EXPECT_EQ(controller->selectedSkuIndex(), 0);
        }
        EXPECT_TRUE(openOf(OverlayEntry::Dialog).empty());
        EXPECT_EQ(systemCard(), nullptr);
        EXPECT_EQ(requests(OrderServer::kPlacePath) + requests(OrderServer::kPreparePath), 0u);
        EXPECT_FALSE(eventNames().contains(QStringLiteral("vip_sku_choose")));
        EXPECT_EQ(logins, 0);
        EXPECT_FALSE(controller->agreementChecked());
        EXPECT_FALSE(OverlayService::instance().isLoadingShowing());
        EXPECT_FALSE(flow->isRunning());
    }
}

// The store's services open the help page of a blocked account's purchase
// in the in-app web page with the store's reset as its
// "onWebContentVisible", so the store goes back to its start only once the
// page shows.
TEST_F(PurchaseFlowTest, TheServicesOpenTheHelpPageWithTheStoresResetForItsContent)
{
    struct RecordingSupport final : SupportPages {
        std::vector<QVariantMap> helps;
        QCoro::Task<> openHelp() override
        {
            helps.emplace_back();
            co_return;
        }
        QCoro::Task<> openHelpWith(QVariantMap arguments) override
        {
            helps.push_back(std::move(arguments));
            co_return;
        }
        QCoro::Task<> openCustomerService() override { co_return; }
        QCoro::Task<bool> openVpnSettings() override { co_return false; }
    } support;
    ASSERT_NO_FATAL_FAILURE(signIn(Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}, {"status", 2}}));
    MembershipServices::Lookups finds;
    finds.users = Lookup<UserManager>::fixed(buyer.get());
    finds.support = Lookup<SupportPages>::fixed(&support);
    MembershipServices services(MembershipServices::Collaborators{api, events, &*store, &clock, nullptr, finds});
    int shown = 0;
    PurchaseRequest request;
    request.quoteNow = [this]() -> std::optional<PurchaseQuote> {
        return PurchaseQuote{controller->selectedSku(), 1, true};
    };
    request.helpContentVisible = [&shown] { ++shown; };

    Pending<PurchaseResult> purchase(services.purchase().buy(std::move(request)));
    DialogSyncBaseController *blocked = card(QStringLiteral("账号已被限制使用"));
    ASSERT_NE(blocked, nullptr);
    blocked->confirm();
    ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
    ASSERT_FALSE(purchase.failed());
    EXPECT_EQ(purchase.value().end, PurchaseResult::End::helpOpened);
    ASSERT_EQ(support.helps.size(), 1u);
    const auto visible =
        support.helps.front().value(QStringLiteral("onWebContentVisible")).value<std::function<void()>>();
    ASSERT_TRUE(visible);
    EXPECT_EQ(shown, 0);
    visible();
    EXPECT_EQ(shown, 1);
}

TEST_F(PurchaseFlowTest, TheBuildChannelsGates)
{
    struct Case {
        const char *name;
        const char *channel;
        bool notice;
        QString noticeAnswer;
        bool login;
        bool bought;
        // A signed-in buyer rather than a guest.
        bool signedIn = false;
    };
    const std::vector<Case> cases = {
        {"a guest on 2004 is sent to log in", "2004", false, {}, true, false},
        {"a signed-in buyer on 2004 buys without a login or a notice", "2004", false, {}, false, true, true},
        {"a guest on 2001 sees the notice and buys", "2001", true, QStringLiteral("1"), false, true},
        {"the notice closed", "2003", true, QStringLiteral("2"), false, false},
        {"a tap outside the notice", "2005", true, QStringLiteral("3"), false, false},
        {"another channel buys without a notice", "2022", false, {}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedBody notice(FeatureDialog::payConfirm);
        channel = QString::fromLatin1(c.channel);
        logins = 0;
        refreshes = 0;
        events->events.clear();
        service.clearReceived();
        screen.codes.clear();
        ToastUtils::instance().dismiss();
        buyer.reset();
        if (c.signedIn) {
            ASSERT_NO_FATAL_FAILURE(signIn(Json{{"uid", "u-1"}, {"tourist", 0}, {"vip", 0}, {"status", 1}}));
        }
        selectPackage(1);
        controller->selectPaymentMethod(1);

        Pending<void> purchase(controller->showPayDialog());
        if (c.notice) {
            ASSERT_TRUE(waitUntil([] { return !openOf(OverlayEntry::Dialog).empty(); }));
            EXPECT_EQ(notice.arguments().value(QStringLiteral("price")).toString(), QStringLiteral("30"));
            openOf(OverlayEntry::Dialog).back()->close(QVariantMap{{QStringLiteral("click"), c.noticeAnswer}});
        }
        if (c.bought)
            payShownOrder();
        ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
        EXPECT_FALSE(purchase.failed());

        EXPECT_EQ(logins, c.login ? 1 : 0);
        EXPECT_EQ(requests(OrderServer::kPlacePath), c.bought ? 1u : 0u);
        EXPECT_EQ(eventNames().contains(QStringLiteral("vip_sku_choose")), c.bought);
        EXPECT_EQ(eventNames().contains(QStringLiteral("vip_sku_sold")), c.bought);
        EXPECT_EQ(refreshes, c.bought ? 1 : 0);
        if (c.bought) {
            EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("支付成功"));
            EXPECT_FALSE(CommonDialog::isDialogShowing());
        }
        EXPECT_FALSE(flow->isRunning());
        EXPECT_FALSE(payments->isPaying());
    }
}

TEST_F(PurchaseFlowTest, TheAgreementBoxIsReadAsItIsWhenTheAgreementIsDue)
{
    // The box ticked after the pay button, while the purchase runs: the
    // sign-up goes on without asking for the agreement.
    selectPackage(2);
    controller->selectPaymentMethod(2);
    ASSERT_FALSE(controller->agreementChecked());
    whileChannelRead = [this] { controller->setAgreementChecked(true); };

    Pending<void> purchase(controller->showPayDialog());
    payShownOrder();
    ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
    EXPECT_EQ(systemCard(), nullptr);
    EXPECT_EQ(requests(OrderServer::kPreparePath), 1u);
}

TEST_F(PurchaseFlowTest, TheAutoRenewalAgreementIsAskedOnceAndStaysTicked)
{
    selectPackage(2);
    controller->selectPaymentMethod(2);
    ASSERT_FALSE(controller->agreementChecked());

    // Declined: no sign-up.
    Pending<void> declined(controller->showPayDialog());
    ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
    systemCard()->cancel();
    ASSERT_TRUE(waitUntil([&] { return declined.done(); }));
    EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("请先同意购买协议"));
    EXPECT_EQ(requests(OrderServer::kPreparePath), 0u);
    EXPECT_FALSE(controller->agreementChecked());

    // Agreed: ticked, and the sign-up's page is the code of the channel.
    Pending<void> agreed(controller->showPayDialog());
    ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
    systemCard()->confirm();
    payShownOrder();
    ASSERT_TRUE(runUntil([&] { return agreed.done(); }));
    EXPECT_TRUE(controller->agreementChecked());
    EXPECT_EQ(requests(OrderServer::kPreparePath), 1u);
    EXPECT_EQ(requests(OrderServer::kSignCheckPath), 1u);
    EXPECT_EQ(refreshes, 1);

    // The next purchase asks no more. The paid purchase refreshed the list,
    // which selects the first package: the auto-renewing one is chosen again.
    // The code paid above is dropped, so the one paid next is this purchase's
    // own.
    selectPackage(2);
    controller->selectPaymentMethod(2);
    screen.codes.clear();
    Pending<void> again(controller->showPayDialog());
    payShownOrder();
    ASSERT_TRUE(runUntil([&] { return again.done(); }));
    EXPECT_EQ(requests(OrderServer::kPreparePath), 2u);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(PurchaseFlowTest, ASignUpRefusedWith4413RefreshesThePackagesThenOffersARetry)
{
    selectPackage(2);
    controller->selectPaymentMethod(1);
    controller->setAgreementChecked(true);
    fake.queue(FakeStore::kPreparePath, {ServiceReply::withCode(4413, QStringLiteral("活动已结束"))});
    const size_t lists = requests(VipService::kSkuListPath);

    Pending<void> purchase(controller->showPayDialog());
    DialogSyncBaseController *prompt = card(QStringLiteral("创建订单失败，请重试"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(requests(OrderServer::kPreparePath), 1u);
    EXPECT_EQ(requests(VipService::kSkuListPath), lists + 1);
    EXPECT_FALSE(OverlayService::instance().isLoadingShowing());
    prompt->cancel();
    ASSERT_TRUE(waitUntil([&] { return purchase.done(); }));
    EXPECT_TRUE(screen.codes.isEmpty());
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(PurchaseFlow::kCreateOrderFlag), 0);
}

TEST_F(PurchaseFlowTest, APaymentStillPendingOffersOneMoreQueryThenTheContactDialog)
{
    selectPackage(1);
    controller->selectPaymentMethod(1);
    Pending<void> purchase(controller->showPayDialog());

    // Nobody pays: four queries, then the prompt.
    DialogSyncBaseController *prompt = card(QStringLiteral("查询到您的订单未支付"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(requests(OrderServer::kInfoPath), 4u);
    EXPECT_TRUE(eventNames().contains(QStringLiteral("vip_sku_unsold")));
    prompt->confirm();

    // Still pending after the retried query: the contact dialog.
    DialogSyncBaseController *contact = card(QStringLiteral("查询到支付状态为待支付，请联系客服"));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(requests(OrderServer::kInfoPath), 8u);
    contact->cancel();
    ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
    EXPECT_FALSE(purchase.failed());
    EXPECT_EQ(refreshes, 0);
    // The order is still pending for the recovery.
    EXPECT_FALSE(store->getString(AppPurChaseService::kPendingOrderIdKey).isEmpty());
    EXPECT_FALSE(CommonDialog::isDialogShowing());
}

TEST_F(PurchaseFlowTest, ARetryThatEndsFailedSendsTheNextPendingPaymentStraightToTheContactDialog)
{
    selectPackage(1);
    controller->selectPaymentMethod(2);
    Pending<void> first(controller->showPayDialog());
    DialogSyncBaseController *prompt = card(QStringLiteral("查询到您的订单未支付"));
    ASSERT_NE(prompt, nullptr);
    // The retried query finds the order cancelled.
    const QString id = store->getString(AppPurChaseService::kPendingOrderIdKey);
    Json cancelled = fake.order(id);
    cancelled["status"] = 5;
    fake.queue(FakeStore::kInfoPath, {ServiceReply::ok(cancelled)});
    prompt->confirm();
    DialogSyncBaseController *failed = card(QStringLiteral("支付失败，请联系客服"));
    ASSERT_NE(failed, nullptr);
    failed->cancel();
    ASSERT_TRUE(runUntil([&] { return first.done(); }));
    // The order stays for the recovery, and the prompt's count stands.
    EXPECT_EQ(store->getString(AppPurChaseService::kPendingOrderIdKey), id);
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(PurchaseFlow::kPayStatusFlag), 1);

    // The next payment left pending is not offered the query again.
    service.clearReceived();
    Pending<void> second(controller->showPayDialog());
    DialogSyncBaseController *contact = card(QStringLiteral("查询到支付状态为待支付，请联系客服"));
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(requests(OrderServer::kInfoPath), 4u);
    contact->cancel();
    ASSERT_TRUE(runUntil([&] { return second.done(); }));
    EXPECT_EQ(CommonDialogErrorRetry::retryCount(PurchaseFlow::kPayStatusFlag), 0);

    // The contact dialog started the count again: the one after is asked.
    Pending<void> third(controller->showPayDialog());
    DialogSyncBaseController *again = card(QStringLiteral("查询到您的订单未支付"));
    ASSERT_NE(again, nullptr);
    again->cancel();
    ASSERT_TRUE(runUntil([&] { return third.done(); }));
}

TEST_F(PurchaseFlowTest, APromotionThatEndsWhileADialogIsOpenIsNotOrdered)
{
    struct Case {
        const char *name;
        qint64 type;
        const char *channel;
        QString path;
    };
    const std::vector<Case> cases = {
        {"behind the content notice", 1, "2001", OrderServer::kPlacePath},
        {"behind the auto-renewal agreement", 2, "2022", OrderServer::kPreparePath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json promoted = storePackage(3, "限时卡", c.type);
        promoted["activity"] = Json{{"activityId", 31},
                                    {"activityType", 1},
                                    {"activityFee", 20},
                                    {"discountTimeType", 2},
                                    {"discountTimeCountdown", 3}};
        fake.setPackages(Json::array({storePackage(1, "月卡", 1), promoted}));
        waitFor(Pending<void>(controller->refreshSkuList()));
        selectPackage(3);
        ASSERT_TRUE(controller->selectedSku().activity.has_value());
        controller->selectPaymentMethod(1);
        controller->setAgreementChecked(false);
        channel = QString::fromLatin1(c.channel);
        service.clearReceived();
        screen.codes.clear();
        events->events.clear();
        ScopedBody notice(FeatureDialog::payConfirm);

        Pending<void> purchase(controller->showPayDialog());
        const bool agreement = c.type == 2;
        ASSERT_TRUE(
            waitUntil([&] { return agreement ? systemCard() != nullptr : !openOf(OverlayEntry::Dialog).empty(); }));
        // The promotion runs out while the dialog is open, at the service too.
        fake.setPackages(Json::array({storePackage(1, "月卡", 1), storePackage(3, "限时卡", c.type)}));
        for (int second = 0; second < 3; ++second) {
            clock.advance(1s);
            settle();
        }
        EXPECT_FALSE(controller->selectedSku().activity.has_value());
        if (agreement)
            systemCard()->confirm();
        else
            openOf(OverlayEntry::Dialog).back()->close(QVariantMap{{QStringLiteral("click"), QStringLiteral("1")}});

        // The order is the package as it is now: no promotion.
        ASSERT_TRUE(runUntil([&] { return requests(c.path) > 0; }));
        const std::optional<Json> body = service.received(c.path).front().plain;
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ((*body)["activityId"], 0);
        EXPECT_EQ((*body)["skuId"], 3);
        payShownOrder();
        ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
        EXPECT_EQ(requests(c.path), 1u);
        EXPECT_TRUE(eventNames().contains(QStringLiteral("vip_sku_sold")));
        EXPECT_EQ(ToastUtils::instance().text(), QStringLiteral("支付成功"));
    }
}

TEST_F(PurchaseFlowTest, TheHuaweiWalletMakesAndKeepsTheOrderThenEndsAtTheContactDialog)
{
    Json year = storePackage(4, "年卡", 1);
    year["payList"] = Json::array({2, 4});
    fake.setPackages(Json::array({storePackage(1, "月卡", 1), year}));
    waitFor(Pending<void>(controller->refreshSkuList()));
    selectPackage(4);
    controller->selectPaymentMethod(4);
    ASSERT_EQ(controller->selectedPayPlatform(), 4);
    events->events.clear();

    Pending<void> purchase(controller->showPayDialog());
    DialogSyncBaseController *contact = card(QStringLiteral("支付失败，请联系客服"));
    ASSERT_NE(contact, nullptr);
    // The order was made on the wallet's platform and stored as pending; no
    // code was shown.
    ASSERT_EQ(requests(OrderServer::kPlacePath), 1u);
    EXPECT_EQ((*service.received(OrderServer::kPlacePath).front().plain)["platformId"], 4);
    const QString id = store->getString(AppPurChaseService::kPendingOrderIdKey);
    EXPECT_FALSE(fake.order(id).is_null());
    EXPECT_TRUE(screen.codes.isEmpty());
    EXPECT_EQ(events->paramsOf(QStringLiteral("vip_sku_choose")),
              QStringList{QStringLiteral(R"({"sku_id":4,"sku_name":"年卡","pay_platform":"其他"})")});
    EXPECT_EQ(
        events->paramsOf(QStringLiteral("vip_sku_unsold")),
        QStringList{QStringLiteral(R"({"sku_name":"年卡","error_code":-1000,"error_description":"支付类型不支持"})")});
    contact->cancel();
    ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
    EXPECT_FALSE(payments->isPaying());
    EXPECT_FALSE(OverlayService::instance().isLoadingShowing());

    // The recovery's next pass forgets it.
    PendingPaymentRecovery recovery(*orders, *store, *payments, {});
    runSync(recovery.queryPendingOrderStatus(id, QString()));
    EXPECT_TRUE(store->getString(AppPurChaseService::kPendingOrderIdKey).isEmpty());
}

TEST_F(PurchaseFlowTest, ASecondTapWhileAPurchaseRunsMakesNoSecondOrder)
{
    selectPackage(1);
    controller->selectPaymentMethod(1);
    Pending<void> first(controller->showPayDialog());
    Pending<void> second(controller->showPayDialog());
    ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    payShownOrder();
    ASSERT_TRUE(runUntil([&] { return first.done(); }));
    EXPECT_EQ(requests(OrderServer::kPlacePath), 1u);
    EXPECT_EQ(refreshes, 1);
}

// A payment made on the pushed store page (the store opened from the
// profile tab) closes that page, and only once "支付成功" has shown; the
// store tab stays, and so does a pushed page whose payment failed.
TEST_F(PurchaseFlowTest, APaymentOnThePushedStorePageClosesItAfterTheToast)
{
    struct Case {
        const char *name;
        bool pushed;
        bool paid;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"paid on the pushed page", true, true, true},
        {"paid on the tab", false, true, false},
        {"failed on the pushed page", true, false, false},
    };
    // The pages popped, each with the toast showing when it went.
    struct Pops final : NavigatorObserver {
        QStringList routes;
        QStringList toasts;
        void didPush(const RouteRef &, const std::optional<RouteRef> &) override {}
        void didPop(const RouteRef &route, const std::optional<RouteRef> &) override
        {
            routes << route.name;
            toasts << ToastUtils::instance().text();
        }
        void didRemove(const RouteRef &, const std::optional<RouteRef> &) override {}
        void didReplace(const std::optional<RouteRef> &, const std::optional<RouteRef> &) override {}
    } pops;
    // The shell and the store as bare pages on a navigator of the test's own.
    ScopedService<Navigator> navigator{DependencyRegistry::instance()};
    navigator->addRoute(RouteDefinition{RouteNames::main, QUrl(), {}, {}});
    navigator->addRoute(RouteDefinition{RouteNames::membership, QUrl(), {}, {}});
    navigator->addObserver(&pops);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        navigator->reset();
        navigator->jump2Page(RouteNames::main);
        if (c.pushed) {
            controller->enterSecondaryPage(QStringLiteral("mine_vip"));
            navigator->jump2Page(RouteNames::membership, QVariantMap{{QStringLiteral("isJump"), true}});
        } else {
            controller->applyJumpArguments(QVariant());
        }
        ASSERT_EQ(controller->isJump(), c.pushed);
        const QStringList stack = navigator->routeNames();
        pops.routes.clear();
        pops.toasts.clear();
        ToastUtils::instance().dismiss();
        screen.codes.clear();
        selectPackage(1);
        controller->selectPaymentMethod(1);

        Pending<void> purchase(controller->showPayDialog());
        ASSERT_TRUE(runUntil([&] { return !screen.codes.isEmpty(); }));
        const QString id = QUrlQuery(QUrl(screen.codes.last())).queryItemValue(QStringLiteral("id"));
        if (c.paid) {
            ASSERT_TRUE(fake.pay(id));
        } else {
            ASSERT_TRUE(fake.setStatus(id, 5));
            DialogSyncBaseController *failed = card(QStringLiteral("支付失败，请联系客服"));
            ASSERT_NE(failed, nullptr);
            failed->cancel();
        }
        ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
        EXPECT_FALSE(purchase.failed());

        if (c.closes) {
            EXPECT_EQ(pops.routes, QStringList{RouteNames::membership});
            EXPECT_EQ(pops.toasts, QStringList{QStringLiteral("支付成功")});
            EXPECT_EQ(navigator->routeNames(), QStringList{RouteNames::main});
        } else {
            EXPECT_TRUE(pops.routes.isEmpty());
            EXPECT_EQ(navigator->routeNames(), stack);
        }
    }
    navigator->removeObserver(&pops);
    navigator->reset();
}

// The flow takes the store's selection as a value and answers how the
// purchase ended; what happens to the store meanwhile goes through the
// request's side: the agreement ticked, the packages fetched again, the
// selection read again (none: the store went away, and the purchase stops).
TEST_F(PurchaseFlowTest, ThePurchaseTakesTheSelectionAsAValueAndAnswersHowItEnded)
{
    using End = PurchaseResult::End;
    struct Case {
        const char *name;
        const char *channel;
        qint64 package;
        bool agreementChecked;
        bool storeGone;
        End end;
        int agreed;
        int refreshed;
        QString orderPath;
    };
    const std::vector<Case> cases = {
        {"a guest on 2004 signs in first", "2004", 1, true, false, End::signIn, 0, 0, {}},
        {"a store gone before the order", "2022", 1, true, true, End::stopped, 0, 0, {}},
        {"a one-off paid", "2022", 1, true, false, End::paid, 0, 1, OrderServer::kPlacePath},
        {"the agreement accepted, then paid", "2022", 2, false, false, End::paid, 1, 1, OrderServer::kPreparePath},
        {"the box ticked in the store: paid without asking", "2022", 2, true, false, End::paid, 0, 1,
         OrderServer::kPreparePath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        channel = QString::fromLatin1(c.channel);
        service.clearReceived();
        screen.codes.clear();
        selectPackage(c.package);
        controller->selectPaymentMethod(1);
        const PurchaseQuote quote{controller->selectedSku(), 1, c.agreementChecked};
        int agreed = 0;
        int refreshed = 0;
        PurchaseRequest request;
        request.quoteNow = [&c, quote]() -> std::optional<PurchaseQuote> {
            if (c.storeGone)
                return std::nullopt;
            return quote;
        };
        request.agreementAccepted = [&agreed] { ++agreed; };
        request.refreshPackages = [&refreshed]() -> QCoro::Task<> {
            ++refreshed;
            co_return;
        };

        Pending<PurchaseResult> purchase(flow->buy(std::move(request)));
        if (c.agreed > 0) {
            ASSERT_TRUE(waitUntil([] { return systemCard() != nullptr; }));
            systemCard()->confirm();
        }
        if (!c.orderPath.isEmpty())
            payShownOrder();
        ASSERT_TRUE(runUntil([&] { return purchase.done(); }));
        ASSERT_FALSE(purchase.failed());

        EXPECT_EQ(purchase.value().end, c.end);
        EXPECT_EQ(agreed, c.agreed);
        EXPECT_EQ(refreshed, c.refreshed);
        EXPECT_EQ(requests(OrderServer::kPlacePath) + requests(OrderServer::kPreparePath),
                  c.orderPath.isEmpty() ? 0u : 1u);
        if (!c.orderPath.isEmpty()) {
            EXPECT_EQ(requests(c.orderPath), 1u);
        }
        EXPECT_FALSE(flow->isRunning());
    }
}
