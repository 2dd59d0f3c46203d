// The boost session over a recording engine, with no home screen: the
// state's numbers, one boost at a time, the connect road's line list and its failures as values, and a
// stop while the attempt is still starting.

#include "utils/utils_support.h"

#include "core/seams/service_domains.h"
#include "fakes/fake_service.h"
#include "support/seam_fakes.h"
#include "support/test_boost.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

namespace {

// Builds the smallest line record the list accepts here: the id also gives the name's suffix and
// the sort order, and every line points at the same loopback address and port, so lines differ
// only by id.
Json bareLine(qint64 id)
{
    return Json{
        {"id", id}, {"name", "线路" + std::to_string(id)}, {"ip", "127.0.0.1"}, {"port", "10443"}, {"sortId", id}};
}

// Members are built in declaration order, so each one that takes another comes after it: the line
// list takes the service, and the two registrations take the origin and the events by address. The
// registrations last only as long as the fixture.
class BoostSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service must be listening before its origin is read into the fixed origin on the
        // next line.
        ASSERT_TRUE(service.start());
        origin.origin = service.origin();
        // runSync waits for the stored setting to be written, so it is in place before any test
        // body runs.
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        // The session is the connection's context object, so the lambda goes away with the
        // session; every emitted failure is appended in order, so tests can check both the count
        // and the first entry.
        QObject::connect(&boost.session, &BoostSession::failed, &boost.session,
                         [this](ConnectFailure failure) { failures << failure; });
        // Clearing here means each test counts only the engine calls its own steps make.
        boost.engine.calls.clear();
    }

    ScopedStore store{memoryStore()};
    FakeService service;
    FakeLineList lines{service};
    FixedOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    RecordingEvents events;
    ScopedRegistration<EventReporter> eventsScope{&events};
    LogCapture log;
    TestBoost boost;
    QList<ConnectFailure> failures;
};

// The numbers the program reports and the service and events use: each state
// has its number, a reported number names its state, any other names none.
TEST(BoostStateCodes, EachStateHasItsNumberAndEveryOtherNumberNone)
{
    // A code paired with the state it names; an empty state means the code names none.
    struct Case {
        int code;
        std::optional<BoostState> state;
    };
    // 4 lies between used codes, while 0, 6 and -1 lie beyond them, so the cases probe both the
    // gap and the ends.
    const Case cases[] = {
        {1, BoostState::idle}, {2, BoostState::starting}, {3, BoostState::connected}, {5, BoostState::stopping},
        {0, std::nullopt},     {4, std::nullopt},         {6, std::nullopt},          {-1, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(boostStateFromCode(c.code), c.state);
        // The reverse mapping is checked only where a state exists, since a code without a state
        // has nothing to map back to.
        if (c.state) {
            EXPECT_EQ(boostStatusCode(*c.state), c.code);
        }
    }
}

TEST_F(BoostSessionTest, ConnectsOnlyWhileIdle)
{
    // One line, so the idle case has a line to fetch and select on its way to the engine.
    lines.setLines(Json::array({bareLine(1)}));
    struct Case {
        BoostState state;
        bool connects;
    };
    const Case cases[] = {
        {BoostState::starting, false},
        {BoostState::connected, false},
        {BoostState::stopping, false},
        {BoostState::idle, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(boostStatusCode(c.state));
        // Cleared per case, so the count below covers this case only.
        boost.engine.calls.clear();
        boost.session.setBoostState(c.state);
        runSync(boost.session.connect());
        EXPECT_EQ(boost.engine.count(QStringLiteral("connectVpn")), c.connects ? 1 : 0);
        // A connect from idle leaves the session starting once runSync returns; from any other
        // state, the state stays as it was set.
        EXPECT_EQ(boost.session.state(), c.connects ? BoostState::starting : c.state);
    }
    // The ignore line is logged once for each of the three non-idle cases and never for the idle
    // one.
    EXPECT_EQ(log.count(QStringLiteral("[HomeController] 加速进行中，忽略本次连接: status=")), 3);
    // Only the idle case reached the engine, so exactly one route was recorded.
    ASSERT_EQ(boost.engine.routes.size(), 1u);
    EXPECT_EQ(boost.engine.routes[0].id, 1) << "the lines were fetched on the way and the first selected";
    EXPECT_EQ(boost.session.lines().count(), 1);
    // A connect that is ignored because a boost is under way is not reported as a failure.
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(BoostSessionTest, NoLinesEndTheAttemptWithItsFailure)
{
    lines.setLines(Json::array());
    runSync(boost.session.connect());
    EXPECT_EQ(boost.session.state(), BoostState::idle);
    EXPECT_EQ(boost.engine.count(QStringLiteral("connectVpn")), 0);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::noLines);
    // The no-lines failure is marked as one that retrying does not help.
    EXPECT_FALSE(failures[0].retryable);
    // No line was chosen, so the event carries the mode with null line fields and the no-lines
    // error code -901.
    EXPECT_EQ(events.paramsOf(QStringLiteral("accelerate_fail_connection")),
              QStringList{QStringLiteral(R"({"mode":"smart","line":null,"line_name":null,"ip":null,)"
                                         R"("error_code":-901,"error_description":"创建加速时线路列表为空"})")});
}

TEST_F(BoostSessionTest, AnEngineThatThrowsEndsTheAttemptWithTheUnexpectedFailure)
{
    lines.setLines(Json::array({bareLine(2)}));
    // The co_return makes the lambda a coroutine, so the throw happens inside the returned task
    // while the session awaits it, not when onConnect is called.
    boost.engine.onConnect = [](RouteInfo) -> QCoro::Task<> {
        throw std::runtime_error("engine gone");
        co_return;
    };
    runSync(boost.session.connect());
    EXPECT_EQ(boost.session.state(), BoostState::idle);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].stage, ConnectFailure::Stage::unexpected);
    // The exception's text becomes the failure's message unchanged.
    EXPECT_EQ(failures[0].message, QStringLiteral("engine gone"));
    const QStringList reported = events.paramsOf(QStringLiteral("accelerate_fail_connection"));
    ASSERT_EQ(reported.size(), 1);
    // An unexpected failure is reported with error code -999.
    EXPECT_TRUE(reported[0].contains(QStringLiteral("\"error_code\":-999"))) << reported[0].toStdString();
}

} // namespace
