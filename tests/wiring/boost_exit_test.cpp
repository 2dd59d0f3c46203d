// The boost as the tray asks for it, with no "/main" route and so no home
// screen: the composition root's session connects from a plain call against
// the fake service and a fake node, the program (scripted on the engine's
// messenger) reports it up, the session stops it, and the client ends as the
// program ends it: the application quits, the composition root ends as the
// event loop ends (as the entry point has it), the engine goes, and the
// process runs its exit handlers. The run happens in a process of its own,
// which must end with exit code 0 (a channel left on the gone engine's
// messenger used to end it with a crash).
//
// A termination signal during a boost (a desktop's logout or shutdown), with
// the program's own signal handling: the client ends as a quit does, so the
// service hears of the boost's end, and the run ends with exit code 0.

#include "network/api_test_support.h"

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "engine/engine.h"
#include "fakes/fake_boost.h"
#include "fakes/fake_node.h"
#include "fakes/fake_service.h"
#include "pages/home/home_controller.h"
#include "routes/navigator.h"
#include "runner/quit_signals.h"
#include "vpn/boost_session.h"
#include "vpn/proxy_channel_client.h"
#include "wiring/app_services.h"
#include "wiring/wired_boost_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

// Ends the run with code 2 and the reason when `ok` is false.
void require(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "boost exit run: %s\n", what);
    std::fflush(stderr);
    std::_Exit(2);
}

// A connected boost with no home screen, on the composition root as the entry
// point has it (made first, ended when the event loop ends), the program
// scripted on the engine's messenger, the fake service and a fake node.
class ConnectedBoost {
public:
    ConnectedBoost()
    {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                         [this] { services.reset(); });
        require(temp.isValid(), "no temporary folder");
        require(service.start() && node.start(), "a fake did not start");
        boost.setConfig(FakeBoost::businessConfig(Json::array({node.candidate()})));
        lines.setLines(
            Json::array({Json{{"id", 7}, {"name", "东京 01"}, {"ip", "127.0.0.1"}, {"port", "10443"}, {"sortId", 1}}}));
        engine = std::make_unique<vrel::engine::Engine>(vrel::engine::EngineProject(temp.path()), nullptr);
        program = std::make_unique<ScriptedProgram>(engine->messenger());
        services->attach(engine.get());
        domains.active = service.origin();

        DependencyRegistry &registry = DependencyRegistry::instance();
        require(services->navigator().routeNames().isEmpty(), "a route is open");
        require(registry.find<HomeController>() == nullptr && registry.find<HomeScreen>() == nullptr,
                "a home screen is there");
        session = registry.find<BoostSession>();
        require(session != nullptr && registry.find<BoostControl>() == session, "no boost session");

        Pending<void> connecting(session->connect());
        require(waitUntil([&] { return connecting.done(); }, 20000), "the connect did not end");
        require(waitUntil([&] { return session->isConnected(); }, 10000), "the boost did not come up");
        require(boost.requests(FakeBoost::kStartPath) == 1, "the boost was not started on the service");
    }

    // The program's end after its event loop: the engine goes, the process ends.
    [[noreturn]] void endProcess()
    {
        require(services == nullptr, "the composition root did not end with the event loop");
        program.reset();
        engine.reset();
        std::exit(0);
    }

    std::unique_ptr<AppServices> services = std::make_unique<AppServices>();
    // The test's store and identity over the app's own.
    ScopedMemoryStore store;
    ScopedFixedIdentity identity;
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock useClock{clock};
    QTemporaryDir temp;
    FakeService service;
    FakeNode node;
    FakeBoost boost{service};
    FakeLineList lines{service};
    std::unique_ptr<vrel::engine::Engine> engine;
    std::unique_ptr<ScriptedProgram> program;
    TestDomains domains;
    ScopedRegistration<ServiceDomains> domainsScope{static_cast<ServiceDomains *>(&domains)};
    MemberUser user;
    ScopedRegistration<UserSession> userScope{static_cast<UserSession *>(&user)};
    BoostSession *session = nullptr;
};

[[noreturn]] void boostAndEnd()
{
    ConnectedBoost run;
    BoostSession *session = run.session;

    Pending<void> stopping(session->stop());
    require(waitUntil([&] { return stopping.done(); }, 20000), "the stop did not end");
    require(waitUntil([&] { return session->state() == BoostState::idle; }, 10000), "the boost did not stop");
    require(run.boost.requests(FakeBoost::kEndPath) == 1, "the service was not told of the end");

    // The program's end: the application quits, then the engine goes.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    run.endProcess();
}

[[noreturn]] void boostAndTerminate()
{
    ConnectedBoost run;
    // As the program has it: a termination signal while the event loop runs.
    InstallQuitSignalHandlers();
    require(::kill(::getpid(), SIGTERM) == 0, "the signal was not sent");
    const int code = QCoreApplication::exec();
    require(run.boost.requests(FakeBoost::kEndPath) == 1, "the service was not told of the end");
    require(code == 0, "the event loop ended with another code than 0");
    run.endProcess();
}

TEST(BoostExit, ABoostWithoutTheHomeScreenAndTheProcessEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boostAndEnd(), ::testing::ExitedWithCode(0), "");
}

TEST(BoostExit, ATerminationSignalDuringABoostEndsItOnTheServiceAndExitsWithZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(boostAndTerminate(), ::testing::ExitedWithCode(0), "");
}

} // namespace
