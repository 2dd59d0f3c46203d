// The composition root's start-up part: stage 1 restores the queued events and
// registers the user state store with the stored user, events reported through
// the registry reach the gate, and the device report maps carry the current
// user and proxy mode. All of it goes with the composition root.

#include "pages/user_support.h"
#include "utils/json_reader.h"
#include "wiring/app_services.h"

#include <gtest/gtest.h>

TEST(AppServicesTest, StageOneBringsBackTheQueueAndTheStoredUser)
{
    ScopedStore store{memoryStore()};
    ScopedSequence sequence(std::make_shared<StartupSequence>());
    ScopedIdentity identity(std::make_shared<DeviceIdentity>());
    ScopedEventSdk sdk;
    runSync(SPUtils::setString(QStringLiteral("user_info"), QStringLiteral(R"({"uid":"stored-7","tourist":0})")));
    ASSERT_TRUE(
        SPUtils::appendRecord(QLatin1String(EventSdk::kPendingEventsKey), QStringLiteral(R"({"name":"queued"})")));
    runSync(SPUtils::setInt(QStringLiteral("current_model_stored-7"), 1));

    {
        AppServices services;
        runSync(InitUtils::initBeforeAgreement());

        auto *user = DependencyRegistry::instance().find<UserManager>();
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->uid(), QStringLiteral("stored-7"));
        EXPECT_EQ(DependencyRegistry::instance().find<UserSession>(), user);
        reportEvent(EventPair{QStringLiteral("from_api"), QStringLiteral("接口")});
        std::vector<QString> keys;
        for (const auto &event : EventSdk::pendingEvents())
            keys.push_back(event.key);
        EXPECT_EQ(keys, (std::vector<QString>{QStringLiteral("queued"), QStringLiteral("from_api")}));

        auto report = vrel::json::parse(runSync(DeviceUtils::getBoostReportInfo()));
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ((*report)["uid"], "stored-7");
        EXPECT_EQ((*report)["boostMode"], 1);
        DependencyRegistry::instance().remove<UserManager>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(DependencyRegistry::instance().find<EventReporter>(), nullptr);
    EXPECT_EQ(DependencyRegistry::instance().find<UserSession>(), nullptr);
    auto report = vrel::json::parse(runSync(DeviceUtils::getBoostReportInfo()));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ((*report)["uid"], "null");
    EXPECT_EQ((*report)["boostMode"], nullptr);
}
