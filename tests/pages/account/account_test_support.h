#pragma once

// The fixture of the account tests: the fake service with the bootstrap and
// the account endpoints, the user state store signed in through a test, the
// navigator with the account routes and stand-ins of the screens they open,
// the QR dialog's body as a stand-in the test closes, a bootstrap that gives
// a guest, and recorded events and toasts.

#include "common/dialog/widget/dialog_base_controller.h"
#include "core/seams/service_init.h"
#include "core/seams/usage_events.h"
#include "fakes/fake_account.h"
#include "fakes/fake_bootstrap.h"
#include "network/http_utils.h"
#include "pages/account/account_routes.h"
#include "pages/login/login_routes.h"
#include "pages_support.h"
#include "routes/route_names.h"
#include "routes/routes_support.h"
#include "service/init_service.h"
#include "support/async_support.h"
#include "support/seam_fakes.h"
#include "user_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace account_test {

using Json = nlohmann::ordered_json;

inline RouteDefinition stubRoute(const QString &name)
{
    RouteDefinition route;
    route.name = name;
    route.page = QUrl(QStringLiteral("qrc:/test/Stub.qml"));
    return route;
}

// A fresh bootstrap: the guest the fake bootstrap gives a request without a
// known token; or, while `failure` is set, that failure thrown as the real
// bootstrap throws its time-out.
struct GuestInit final : ServiceInit {
    int refreshes = 0;
    std::function<void()> failure;
    QCoro::Task<bool> loadStartupConfig(vrel::async::CancelToken) override { co_return false; }
    bool isNotReviewing() const override { return true; }
    bool hasCachedInitInfo() const override { return false; }
    QCoro::Task<bool> updateUserInfo() override { co_return false; }
    QCoro::Task<bool> refreshInitInfo() override
    {
        ++refreshes;
        if (failure)
            failure();
        const ApiResponse<Json> answer = co_await HttpUtils::instance().post(QStringLiteral("/s/v1/init"));
        UserManager *user = DependencyRegistry::instance().find<UserManager>();
        if (!answer.isSuccess() || !answer.data || user == nullptr)
            co_return false;
        co_await user->applyInitData(answer.data);
        co_return true;
    }
    const StartupConfigModel &startupConfig() const override { return config; }
    QCoro::Task<std::optional<InitInfo>> loadInitInfo(bool, int) override { co_return std::nullopt; }
    StartupConfigModel config = StartupConfigModel::defConfig();
};

class AccountFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Navigator &navigator = Navigator::instance();
        for (const QString &name :
             {RouteNames::main, RouteNames::bindPhone, RouteNames::modifyPhone, RouteNames::settings})
            navigator.addRoute(stubRoute(name));
        navigator.addRoute(preLoginRoute());
        navigator.addRoute(accountRoute());
        navigator.addRoute(accountDeleteRoute());
    }

    void SetUp() override
    {
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        QObject::connect(&ToastUtils::instance(), &ToastUtils::toastChanged, &context, [this] {
            if (ToastUtils::instance().isShowing())
                toasts << ToastUtils::instance().text();
        });
    }

    // Signs in the account with `phone` ("" for none) and WeChat bound or not.
    void signIn(const std::string &phone, bool wechat, const char *token = "token-a")
    {
        const Json userJson{{"uid", "u-a"},
                            {"nickname", wechat ? "微信用户" : "用户"},
                            {"tourist", 0},
                            {"phoneNum", phone},
                            {"wxBind", wechat ? 1 : 0}};
        bootstrap.addAccount(QString::fromLatin1(token), userJson);
        InitInfo info;
        info.userInfo = *UserInfo::fromJson(userJson);
        info.token = QString::fromLatin1(token);
        runSync(user->updateAppInfo(info));
    }

    void stack(const QStringList &names)
    {
        Navigator::instance().reset();
        for (const QString &name : names)
            Navigator::instance().jump2Page(name);
        pump();
    }

    static QStringList routes() { return Navigator::instance().routeNames(); }

    // The newest card of the overlay (a base dialog), or null.
    static DialogBaseController *card()
    {
        const auto open = openOf(OverlayEntry::Dialog);
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (auto *found = controllerOf<DialogBaseController>(*it))
                return found;
        }
        return nullptr;
    }
    static OverlayEntry *newestDialog()
    {
        const auto open = openOf(OverlayEntry::Dialog);
        return open.empty() ? nullptr : open.back();
    }
    static bool loadingShows() { return OverlayService::instance().isLoadingShowing(); }

    std::vector<Json> bodiesOf(const QString &path) const
    {
        std::vector<Json> out;
        for (const ServiceRequest &request : service.received(path))
            out.push_back(request.plain.value_or(Json(nullptr)));
        return out;
    }

    ScopedStore store{memoryStore()};
    RootReset reset;
    ScopedEventSdk sdk;
    ScopedUserManager user;
    FakeService service;
    FakeBootstrap bootstrap{service};
    FakeAccount account{service, bootstrap};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    GuestInit init;
    ScopedRegistration<ServiceInit> initScope{&init};
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    QObject context;
    QStringList toasts;
};

} // namespace account_test
