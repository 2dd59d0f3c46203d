// The pages inside a loading view, drawn offscreen with their content loaded
// and the view then showing each of its layers (loading, failed, empty): a
// click where one of the page's own controls lies beneath changes nothing.
// The store, the order history and the refund records; the message pages
// are drawn with their own fixture (message_center_test.cpp).

#include "common/toast_utils.h"
#include "fakes/fake_service.h"
#include "fakes/fake_store.h"
#include "page_views.h"
#include "pages/membership/membership_controller.h"
#include "pages/order/order_controller.h"
#include "pages/refund_record/refund_record_controller.h"
#include "pages_support.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "service/order_server.h"
#include "service/refund_request_service.h"
#include "service/vip_service.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "utils/ui_adapter.h"
#include "utils/utils_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using Json = nlohmann::ordered_json;
using vrel::async::ManualClock;

namespace {

// Every package built here has the same fee text and the pay list [1, 2]. Only the id, the shown
// name and the type differ, so a card's objectName such as "packageCard-2" follows the id passed
// in.
Json package(qint64 id, const char *name, qint64 type)
{
    return Json{{"id", id}, {"showName", name}, {"type", type}, {"feeText", "￥15"}, {"payList", Json::array({1, 2})}};
}

// An order record with the given id and status; the other fields are fixed. showOrders passes
// status 2 for the paid order and 4 for the one after sales.
Json order(const char *id, qint64 status)
{
    return Json{{"status", status}, {"orderId", id},   {"skuName", "月卡"},
                {"amount", 29.9},   {"platformId", 1}, {"payTime", "2026-12-16T09:30:05"},
                {"recordType", 1}};
}

// The order id comes from the record id: id 1 gives "VR1001" and id 2 gives "VR1002". Every record
// is "pending".
Json refundRecord(qint64 id)
{
    return Json{{"id", id},
                {"skuShowName", "月卡"},
                {"payAmount", 30},
                {"reason", "产品故障"},
                {"createTime", "2024-05-01 13:09:00"},
                {"orderId", "VR" + std::to_string(1000 + id)},
                {"status", "pending"}};
}

// Each page is built into the window and engine this fixture uses, with one controller of its own.
// The controllers are kept in unique_ptrs so TearDown can destroy them in a set order.
class LoadingCoverTest : public ::testing::Test, protected page_views::PhoneWindow {
protected:
    void SetUp() override
    {
        // The three service clients below all take the fake service's origin, so it must be
        // running first; if it fails to start, the test stops here.
        ASSERT_TRUE(service.start());
        catalogue.emplace(HttpUtils::withBaseUrl(service.origin()), events);
        orderServer.emplace(HttpUtils::withBaseUrl(service.origin()));
        refunds.emplace(HttpUtils::withBaseUrl(service.origin()));
        // Only "/main" and the refund detail route exist. Starting on "/main" gives the navigator
        // one entry, so recordsState shows whether a refund card click pushed another.
        navigator->addRoute(plainRoute(QStringLiteral("/main")));
        navigator->addRoute(plainRoute(RouteNames::refundDetail));
        navigator->jump2Page(QStringLiteral("/main"));
    }
    void TearDown() override
    {
        // The page item holds a controller as its "controller" property, so it goes first, before
        // the controllers it refers to. onClose runs only if the store was built in this test.
        page.reset();
        if (store)
            store->onClose();
        store.reset();
        orders.reset();
        records.reset();
        // Lets work queued by the destroyed objects run, and clears the toast, so the next test
        // starts without one.
        pump();
        ToastUtils::instance().dismiss();
    }

    QQuickItem *show(const char *qml, QObject *controller)
    {
        // Builds the QML file with `controller` as its initial "controller" property. The item is
        // kept in `page`, which the test resets between cases.
        return page_views::buildAndShow(engine, window, page, QUrl(QString::fromLatin1(qml)),
                                        {{QStringLiteral("controller"), QVariant::fromValue(controller)}});
    }

    // The store with three packages loaded, the second one a one-off.
    QQuickItem *showStore()
    {
        fake.setPackages(Json::array({package(1, "连续包月", 2), package(2, "月卡", 1), package(3, "年卡", 1)}));
        MembershipController::Parts p;
        p.catalogue = &*catalogue;
        p.store = &*keys;
        p.clock = &clock;
        p.events = events.get();
        // Purchases and logins only count up, so a click that reaches either one changes
        // storeState.
        p.purchase = [this](PurchaseRequest) -> QCoro::Task<PurchaseResult> {
            ++purchases;
            co_return PurchaseResult{};
        };
        p.login = [this](LoginStartOptions) { ++logins; };
        store = std::make_unique<MembershipController>(std::move(p), QVariant());
        store->onInit();
        // The page is shown only after the catalogue has loaded. The next wait, for the second
        // card, makes sure the cards exist before any control is clicked.
        EXPECT_TRUE(waitUntil([&] { return store->loadingState() == LoadingState::success; }));
        QQuickItem *shown = show("qrc:/Vrel/pages/membership/MemberShipPageNew.qml", store.get());
        EXPECT_TRUE(waitUntil([&] { return page_views::part(shown, QStringLiteral("packageCard-2")) != nullptr; }));
        return shown;
    }

    QString storeState() const
    {
        // A snapshot of everything a store control can change: the agreement tick, the chosen
        // package and pay platform, and the purchase, login and event counts. A click that changes
        // any of them gives a different string.
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(store->agreementChecked())
            .arg(store->selectedSkuIndex())
            .arg(store->selectedPayPlatform())
            .arg(purchases)
            .arg(logins)
            .arg(events->events.size());
    }

    // The order history with a paid order and one after sales.
    QQuickItem *showOrders()
    {
        fake.addRecord(QString(), order("VR1", 2));
        fake.addRecord(QString(), order("VR2", 4));
        OrderController::Parts parts;
        parts.orders = &*orderServer;
        parts.showStoreTab = [this] { ++storeTabs; };
        parts.openHelp = [this] { ++helps; };
        orders = std::make_unique<OrderController>(std::move(parts));
        orders->onInit();
        EXPECT_TRUE(waitUntil([&] { return orders->loadingState() == LoadingState::success; }));
        // A known clipboard text, so that copying an order id shows up in orderState.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        return show("qrc:/Vrel/pages/order/OrderPage.qml", orders.get());
    }

    QString orderState() const
    {
        // The store-tab and help counters, the clipboard text and whether a toast shows: what the
        // copy, help and buy-again controls can change.
        return QStringLiteral("%1 %2 %3 %4")
            .arg(storeTabs)
            .arg(helps)
            .arg(QGuiApplication::clipboard()->text())
            .arg(ToastUtils::instance().isShowing());
    }

    // The refund records with two requests.
    QQuickItem *showRecords()
    {
        // The list reply holds two records and a total of 2, so one page loads everything.
        service.on(RefundRequestService::kListPath, [](const ServiceRequest &) {
            return ServiceReply::ok(Json{{"list", Json::array({refundRecord(1), refundRecord(2)})}, {"total", 2}});
        });
        records = std::make_unique<RefundRecordController>(RefundRecordController::Parts{*refunds, events.get()});
        records->onInit();
        EXPECT_TRUE(waitUntil([&] { return !records->loading(); }));
        return show("qrc:/Vrel/pages/refund_record/RefundRecordPage.qml", records.get());
    }

    QString recordsState() const
    {
        // The navigator's entry count, which a refund card click would raise from one, and the
        // number of events reported.
        return QStringLiteral("%1 %2").arg(navigator->entries().size()).arg(events->events.size());
    }

    // Members are built in the order written: `fake` takes `service` by reference, and `events`
    // exists before SetUp hands it to the catalogue and the refund controller.
    ScopedStore keys{memoryStore()};
    ManualClock clock;
    FakeService service;
    FakeStore fake{service};
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    // Left empty until SetUp, because each client needs the origin of the service started there.
    std::optional<VipService> catalogue;
    std::optional<OrderServer> orderServer;
    std::optional<RefundRequestService> refunds;
    ScopedService<Navigator> navigator{DependencyRegistry::instance()};
    int purchases = 0;
    int logins = 0;
    int storeTabs = 0;
    int helps = 0;
    std::unique_ptr<MembershipController> store;
    std::unique_ptr<OrderController> orders;
    std::unique_ptr<RefundRecordController> records;
    std::unique_ptr<QQuickItem> page;
};

} // namespace

TEST_F(LoadingCoverTest, NoControlOfAPageReactsUnderItsLoadingView)
{
    struct Case {
        const char *name;
        std::function<QQuickItem *()> show;
        const char *loadingView;
        QStringList controls;
        std::function<QString()> state;
    };
    const std::vector<Case> cases = {
        {"the store",
         [this] { return showStore(); },
         "storeLoading",
         {"storeHeader", "payButton", "agreementTick", "packageCard-1", "payTile-2"},
         [this] { return storeState(); }},
        {"the order history",
         [this] { return showOrders(); },
         "orderLoading",
         {"copyOrderId", "helpButton", "buyAgainButton"},
         [this] { return orderState(); }},
        {"the refund records",
         [this] { return showRecords(); },
         "refundRecordLoading",
         {"refundRecordCard"},
         [this] { return recordsState(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem *shown = c.show();
        ASSERT_NE(shown, nullptr);
        // The loading view is looked up by its objectName inside the shown page.
        QQuickItem *loadingView = page_views::part(shown, QString::fromLatin1(c.loadingView));
        // Returns the names of the controls whose clicks changed the state string while the cover
        // was up; the test expects none.
        const QStringList leaks = page_views::clicksThroughCover(window, shown, loadingView, c.controls, c.state);
        EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QStringLiteral(", ")).toStdString();
        // Shown again, each of them reacts: the clicks above were on them.
        loadingView->setProperty("loadingState", static_cast<int>(LoadingState::success));
        pump();
        // This pass proves the clicks above landed on real controls: a control that changes
        // nothing even now is reported as deaf.
        const QStringList deaf = page_views::controlsThatDoNotReact(window, shown, c.controls, c.state);
        EXPECT_TRUE(deaf.isEmpty()) << deaf.join(QStringLiteral(", ")).toStdString();
        // Drops the page before the next case builds its own.
        page.reset();
    }
}
