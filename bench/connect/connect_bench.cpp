// Connect benchmark: the time from the home's power button
// (HomeController::handleConnect) to connected on loopback through the whole
// road (the fake service, the node endpoint, a real v2ray node, the real
// engine, proxy plug-in and core library), against the floor measured in the
// same run: the same completed v2ray client configuration started directly
// (a process of the same v2ray program) until its SOCKS port accepts. Prints
// the ratio.
//
// usage: connect_bench [Google Benchmark flags]

#include "road/road_support.h"
#include "support/library_services.h"
#include "support/private_data_home.h"

#include "utils/log.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

road::HomeRoad *theRoad = nullptr;
// The completed client configuration of the first boost and its SOCKS port.
QString clientConfigPath;
int clientPort = 0;

// The program the core library starts: $VREL_V2RAY_PATH, else v2ray on the PATH.
QString v2rayProgram()
{
    const QByteArray configured = qgetenv("VREL_V2RAY_PATH");
    return configured.isEmpty() ? core_road::v2rayBinary() : QString::fromLocal8Bit(configured);
}

// One boost from the power button to connected; false when it did not get there.
bool connectOnce(double &seconds)
{
    road::HomeRoad &road = *theRoad;
    QElapsedTimer timer;
    timer.start();
    Pending<void> tap(road.home->handleConnect());
    if (!waitUntil([&] { return road.home->status() == StatusCode::connected; }, 30000))
        return false;
    seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    waitUntil([&] { return tap.done(); }, 10000);
    return true;
}

bool stopOnce()
{
    road::HomeRoad &road = *theRoad;
    const pid_t corePid = static_cast<pid_t>(road.program->corePid());
    Pending<void> stop(road.session->stop(false));
    return waitUntil([&] { return road.home->status() == StatusCode::idle && stop.done(); }, 30000) &&
           waitUntil([&] { return !proxy_test::IsRunning(corePid) && road.program->systemProxyRestored(); }, 10000);
}

// The floor: the client configuration started directly until its port accepts.
void directCoreStart(benchmark::State &state)
{
    if (clientConfigPath.isEmpty()) {
        state.SkipWithError("no client configuration");
        return;
    }
    for (auto _ : state) {
        QProcess core;
        core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        core.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        core.start(v2rayProgram(), {QStringLiteral("-config"), clientConfigPath});
        bool accepted = false;
        while (!accepted && timer.elapsed() < 10000) {
            accepted = proxy_test::Accepts(clientPort);
            if (!accepted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        core.terminate();
        if (!core.waitForFinished(5000)) {
            core.kill();
            core.waitForFinished(5000);
        }
        if (!accepted) {
            state.SkipWithError("the core did not accept in 10 s");
            return;
        }
    }
}

void homeConnect(benchmark::State &state)
{
    for (auto _ : state) {
        double seconds = 0;
        if (!connectOnce(seconds)) {
            state.SkipWithError("the boost did not connect");
            stopOnce();
            return;
        }
        state.SetIterationTime(seconds);
        if (!stopOnce()) {
            state.SkipWithError("the boost did not stop");
            return;
        }
    }
}

BENCHMARK(directCoreStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(homeConnect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Keeps the time per iteration of every run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                millis[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> millis;
};

} // namespace

int main(int argc, char **argv)
{
    PrivateDataHome dataHome("vrel-bench");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    Log::setDebugSink([](const QString &) {});
    // The services the composition root owns in the app, as the tests have them.
    LibraryServices services;
    benchmark::Initialize(&argc, argv);
    if (core_road::v2rayBinary().isEmpty()) {
        std::fprintf(stderr, "v2ray is not installed\n");
        return 1;
    }
    int status = 0;
    {
        road::HomeRoad road;
        if (!road.start(QStringLiteral(CORE_LIBRARY_DIR))) {
            std::fprintf(stderr, "%s\n", qPrintable(road.failure));
            return 1;
        }
        theRoad = &road;
        // A first boost gives the completed client configuration (and warms the road up).
        double seconds = 0;
        if (connectOnce(seconds) && road.engine().connectionInfo() && road.engine().connectionInfo()->port()) {
            clientPort = road.engine().connectionInfo()->port()->toInt();
            clientConfigPath = dataHome.path() + QStringLiteral("/client.json");
            QFile file(clientConfigPath);
            if (!file.open(QIODevice::WriteOnly) ||
                file.write(road.engine().connectionInfo()->configText().toUtf8()) < 0)
                clientConfigPath.clear();
        }
        if (!stopOnce()) {
            std::fprintf(stderr, "the first boost did not stop\n");
            status = 1;
        } else {
            RatioReporter reporter;
            benchmark::RunSpecifiedBenchmarks(&reporter);
            const auto floor = reporter.millis.find("directCoreStart");
            const auto whole = reporter.millis.find("homeConnect");
            if (floor != reporter.millis.end() && whole != reporter.millis.end() && floor->second > 0)
                std::printf("power button to connected: %.1f ms, core start alone: %.1f ms (ratio %.2f)\n",
                            whole->second, floor->second, whole->second / floor->second);
        }
        theRoad = nullptr;
    }
    benchmark::Shutdown();
    return status;
}
