#pragma once

// The world of one whole boost on loopback: a memory store and a fixed
// device, the fake service whose business configuration sends every
// destination through a fake node endpoint and its real v2ray "node", a local
// HTTP target behind the node, the program's real proxy plug-in with the real
// core library and a system proxy in memory, and the library's side (the
// manual clock, the user, the service's start-up, the access-log report, the
// usage events). start() brings the node, the service and the target up.

#include "core_road_support.h"
#include "engine_support.h"

#include "fakes/fake_boost.h"
#include "fakes/fake_service.h"
#include "network/api_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace core_road {

struct WholeBoost {
    ::testing::AssertionResult start()
    {
        if (!temp.isValid())
            return ::testing::AssertionFailure() << "no temporary folder";
        if (!loopbackNode.start([](auto accepts) { return waitUntil(accepts, 10000); }))
            return ::testing::AssertionFailure() << "the node did not start";
        if (!service.start())
            return ::testing::AssertionFailure() << "the service did not start";
        Json config = FakeBoost::businessConfig(Json::array({loopbackNode.endpoint.candidate()}));
        config["router"] = Json{{"domainStrategy", "AsIs"}, {"rules", Json::array()}}.dump();
        boost.setConfig(config);
        domains.active = service.origin();
        if (!web.start())
            return ::testing::AssertionFailure() << "the target did not start";
        return ::testing::AssertionSuccess();
    }

    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    QTemporaryDir temp;
    LoopbackNode loopbackNode{temp.path()};
    FakeNode &node = loopbackNode.endpoint;
    FakeService service;
    FakeBoost boost{service};
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    HelloTarget web;
    RealProgram program{temp.path(), QStringLiteral(CORE_LIBRARY_DIR)};

    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scopedClock{clock};
    engine_test::DialogReset dialogs;
    engine_test::EngineUser user;
    ScopedRegistration<UserSession> userScope{static_cast<UserSession *>(&user)};
    engine_test::EngineInit init;
    ScopedRegistration<ServiceInit> initScope{static_cast<ServiceInit *>(&init)};
    engine_test::CountedLogReport logReport;
    ScopedRegistration<AccessLogReport> logReportScope{static_cast<AccessLogReport *>(&logReport)};
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{static_cast<EventReporter *>(&events)};
};

} // namespace core_road
