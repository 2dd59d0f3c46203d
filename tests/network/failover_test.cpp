// The API clients on the manager's origins: failover from a stopped primary,
// the emergency list when every built-in origin is down, the return to the
// primary, many failing requests at once, and a request whose origin was
// switched while it ran.

#include "domain_test_support.h"

#include "network/http_utils_no_encrypt.h"
#include "wiring/app_services.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

class Failover : public DomainTest {
protected:
    void SetUp() override
    {
        DomainTest::SetUp();
        hook.emplace(std::make_shared<ServiceDomainAccess>(manager));
    }

    static QCoro::Task<ApiResponse<>> call() { return HttpUtils::instance().post(FakeOrigin::kApiPath); }

    static QString from(const ApiResponse<> &answer)
    {
        return answer.data ? QString::fromStdString((*answer.data).value("from", std::string())) : QString();
    }

    std::optional<ScopedRegistration<ServiceDomains>> hook;
};

TEST_F(Failover, KeepsWorkingWhenThePrimaryFailsAndReturnsWhenItRecovers)
{
    // The primary stops: the request moves to the backup.
    primary.stop();
    Pending first(call());
    passRecheckPause(QStringLiteral("主服务"));
    ApiResponse<> answer = waitFor(first);
    EXPECT_EQ(answer.code, 0) << answer.message.toStdString();
    EXPECT_EQ(from(answer), QStringLiteral("backup"));
    EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), ServiceDomainManager::kBackup);
    ASSERT_TRUE(waitUntil([&] { return backup.reports().size() == 1; }));
    const Json report = *backup.reports()[0].plain;
    const Json expected = {{"errorCode", 111},
                           {"errorMsg", "source=api;stage=request;type=socket;code=111;health=type=socket,code=111"},
                           {"errorDomain", primary.origin().toStdString()},
                           {"backupDomain", backup.origin().toStdString()}};
    for (const auto &[key, value] : expected.items())
        EXPECT_EQ(report[key], value) << key;
    // An envelope request, with the device map merged in.
    EXPECT_EQ(report["deviceId"], "machine-id-1");

    // Later requests go to the backup straight away.
    answer = waitFor(Pending(call()));
    EXPECT_EQ(from(answer), QStringLiteral("backup"));
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain][备服务] diagnoseAndSwitch start")), 0);

    // The backup stops too: the emergency list supplies an origin.
    backup.stop();
    listTheEmergencyOrigin();
    Pending second(call());
    passRecheckPause(QStringLiteral("备服务"));
    answer = waitFor(second);
    EXPECT_EQ(answer.code, 0) << answer.message.toStdString();
    EXPECT_EQ(from(answer), QStringLiteral("emergency"));
    EXPECT_EQ(manager->activeSet(), ServiceDomainManager::kEmergency);
    EXPECT_EQ(manager->h5BaseUrl(), kEmergencyH5);
    ASSERT_TRUE(waitUntil([&] { return emergency.reports().size() == 1; }));
    EXPECT_EQ((*emergency.reports()[0].plain)["errorDomain"], backup.origin().toStdString());

    // The primary comes back: within one recovery period the client is on it
    // again, without a report.
    ASSERT_TRUE(primary.start());
    EXPECT_TRUE(manager->recoveryTimerRunning());
    clock.advance(PrimaryRecovery::kPeriod);
    ASSERT_TRUE(waitUntil([&] { return manager->isUsingPrimary(); }));
    EXPECT_TRUE(log.has(
        QStringLiteral("[ServiceDomain][主服务] 主服务已恢复，切回主服务组；域名切换汇报跳过：恢复切回不汇报")));
    EXPECT_FALSE(manager->recoveryTimerRunning());
    EXPECT_EQ(stored(ServiceDomainManager::kActiveSetKey), ServiceDomainManager::kPrimary);
    answer = waitFor(Pending(call()));
    EXPECT_EQ(from(answer), QStringLiteral("primary"));
    spin(20);
    EXPECT_TRUE(primary.reports().empty());
}

TEST_F(Failover, ManyFailingRequestsCostOneDiagnosis)
{
    constexpr int kRequests = 8;
    primary.failApiWith(503);
    primary.setHealthStatus(503);
    std::vector<Pending<ApiResponse<>>> calls;
    for (int i = 0; i < kRequests; ++i)
        calls.push_back(Pending(call()));
    ASSERT_TRUE(waitUntil([&] { return primary.apiCalls().size() == kRequests; }));
    passRecheckPause(QStringLiteral("主服务"));
    // Each request reached a server that may have acted on it: none is sent
    // again, and the set moves on for the requests that follow.
    for (const auto &c : calls)
        EXPECT_EQ(waitFor(c).code, -1005);
    EXPECT_EQ(primary.healthProbes(), 2);
    EXPECT_EQ(backup.healthProbes(), 1);
    EXPECT_TRUE(backup.apiCalls().empty());
    ASSERT_TRUE(waitUntil([&] { return backup.reports().size() == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("[ServiceDomain] 域名切换汇报开始：")), 1);
    EXPECT_TRUE(list.fetches().empty());
    const ApiResponse<> next = waitFor(Pending(call()));
    EXPECT_EQ(from(next), QStringLiteral("backup"));
    EXPECT_EQ(primary.apiCalls().size(), static_cast<std::size_t>(kRequests));
}

TEST_F(Failover, ARequestWhoseOriginWasSwitchedMeanwhileIsRepeatedThereOnlyIfNoServerSawIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("evidence.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("png");
    }
    struct Case {
        const char *name;
        QString path;
        std::function<QCoro::Task<qint64>()> call;
        // Served outside the envelope.
        bool plain = false;
    };
    auto code = [](QCoro::Task<ApiResponse<>> task) -> QCoro::Task<qint64> { co_return (co_await task).code; };
    const Case cases[] = {
        {"envelope", FakeOrigin::kApiPath, [&] { return code(HttpUtils::instance().post(FakeOrigin::kApiPath)); }},
        {"upload", QStringLiteral("/s/v1/file/upload"), [&] { return code(HttpUtils::instance().upload(file)); }},
        {"plain JSON", FakeOrigin::kApiPath,
         [&] { return code(HttpUtilsNoEncrypt().post(FakeOrigin::kApiPath, Json::object())); }, true},
    };
    const auto serve = [](FakeService &service, const Case &c, FakeService::Handler handler) {
        if (c.plain)
            service.onPlain(c.path, std::move(handler));
        else
            service.on(c.path, std::move(handler));
    };
    const auto primaryPort = static_cast<quint16>(QUrl(primary.origin()).port());
    for (const Case &c : cases) {
        for (const bool answered : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (answered ? ", answered with 503" : ", handshake never completes"));
            activate(ServiceDomainManager::kPrimary);
            primary.clear();
            backup.clear();
            log.lines.clear();
            auto switcher = manager;
            serve(backup.service(), c, [](const ServiceRequest &) { return ServiceReply::ok(Json{{"fileUrl", "u"}}); });
            // While the request is on the primary, another request's diagnosis
            // moves the set to the backup.
            QTcpServer silent;
            std::vector<QTcpSocket *> accepted;
            std::optional<Pending<qint64>> call;
            if (answered) {
                serve(primary.service(), c, [switcher](const ServiceRequest &) {
                    vrel::async::startDetached(
                        ServiceDomainManagerTestAccess::setActiveDomainSet(*switcher, ServiceDomainManager::kBackup));
                    return ServiceReply::httpError(503);
                });
                call.emplace(c.call());
            } else {
                // The primary's port accepts connections and never answers.
                primary.stop();
                ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, primaryPort));
                QObject::connect(&silent, &QTcpServer::newConnection,
                                 [&] { accepted.push_back(silent.nextPendingConnection()); });
                call.emplace(c.call());
                ASSERT_TRUE(waitUntil([&] { return !accepted.empty(); }));
                activate(ServiceDomainManager::kBackup);
                clock.advance(std::chrono::milliseconds(10000));
            }
            const qint64 result = waitFor(*call);
            if (!answered) {
                silent.close();
                ASSERT_TRUE(primary.start());
            }
            // A request a server answered may have been acted on: it is not
            // sent again; one that never reached a server is.
            EXPECT_EQ(result, answered ? -1005 : 0);
            EXPECT_EQ(primary.service().received(c.path).size(), answered ? 1u : 0u);
            EXPECT_EQ(backup.service().received(c.path).size(), answered ? 0u : 1u);
            EXPECT_EQ(primary.healthProbes() + backup.healthProbes(), 0);
            EXPECT_FALSE(log.anyContains(QStringLiteral("diagnoseAndSwitch start")));
        }
    }
}

TEST(AppServicesTest, TheAppsClientsStartUpAndPagesUseTheOneManager)
{
    const QString fallback = HttpUtils::activeApiBaseUrl();
    {
        AppServices services;
        ServiceDomainManager &manager = ServiceDomainManager::instance();
        ServiceDomains *domains = DependencyRegistry::instance().find<ServiceDomains>();
        ASSERT_NE(domains, nullptr);
        EXPECT_EQ(domains->apiBaseUrl(), manager.apiBaseUrl());
        EXPECT_EQ(HttpUtils::activeApiBaseUrl(), manager.apiBaseUrl());
        WebOrigins *origins = DependencyRegistry::instance().find<WebOrigins>();
        ASSERT_NE(origins, nullptr);
        EXPECT_EQ(origins->h5BaseUrl(), manager.h5BaseUrl());
    }
    // Withdrawn with the composition root.
    EXPECT_EQ(DependencyRegistry::instance().find<ServiceDomains>(), nullptr);
    EXPECT_EQ(HttpUtils::activeApiBaseUrl(), fallback);
}

} // namespace
