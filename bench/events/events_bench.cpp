// Usage-event benchmark: events reported per second into the tracker's LMDB
// queue (with a near-empty queue and with the queue at its cap of 1000), and
// batches of 20 uploaded per second to a loopback event endpoint (HTTPS, one
// new client per batch as the tracker makes), each printed as a ratio to a
// raw LMDB put loop (one small value per commit, the same environment flags).
//
// usage: events_bench [Google Benchmark flags]

#include "fakes/fake_event_log.h"
#include "my_event_tracker/my_event_tracker.h"
#include "my_http_client/my_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <lmdb.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

// Runs `task` to its end in a nested event loop.
void runSync(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto runner = [](QCoro::Task<> task, bool *done, QEventLoop *loop) -> QCoro::Task<> {
        co_await task;
        *done = true;
        loop->quit();
    };
    runner(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

const Json kParams = {{"launch_type", "cold"}, {"mode", "smart"}, {"line", "香港-01"}};

TrackerConfig configFor(const QString &folder, const QString &origin)
{
    TrackerConfig config;
    config.urlProvider = [origin] { return origin + QStringLiteral("/s/v1/event/log"); };
    config.retryPredicate = [](qint64) { return false; };
    config.appVersion = QStringLiteral("1.12.1");
    config.appVersionCode = 201;
    config.appName = QStringLiteral("VrelPellora");
    config.storageFolder = folder;
    return config;
}

class FixedDeviceInfo : public MyDeviceInfoProvider {
public:
    QCoro::Task<std::optional<Json>> getDeviceInfo() override { co_return Json{{"os", 4}, {"deviceId", "bench"}}; }
};

// The floor: one put of an event-sized value per commit.
void rawLmdbPut(benchmark::State &state)
{
    QTemporaryDir dir;
    MDB_env *env = nullptr;
    mdb_env_create(&env);
    mdb_env_set_mapsize(env, size_t(512) << 20);
    mdb_env_open(env, QFile::encodeName(dir.path()).constData(), MDB_NOSYNC | MDB_NOTLS, 0600);
    MDB_dbi dbi = 0;
    MDB_txn *txn = nullptr;
    mdb_txn_begin(env, nullptr, 0, &txn);
    mdb_dbi_open(txn, nullptr, 0, &dbi);
    mdb_txn_commit(txn);
    const std::string value(300, 'e');
    qint64 n = 0;
    for (auto _ : state) {
        const std::string key = "k" + std::to_string(n++ % 1000);
        mdb_txn_begin(env, nullptr, 0, &txn);
        MDB_val k{key.size(), const_cast<char *>(key.data())};
        MDB_val v{value.size(), const_cast<char *>(value.data())};
        mdb_put(txn, dbi, &k, &v, 0);
        mdb_txn_commit(txn);
    }
    mdb_env_close(env);
    state.SetItemsProcessed(state.iterations());
}

// trackEvent stores each event before it returns. range(0): events kept in
// the queue before the measured ones (0: emptied every 100; 1000: at the cap).
void reportIntoQueue(benchmark::State &state)
{
    QTemporaryDir dir;
    auto previous = MyEventTracker::use(nullptr);
    runSync(MyEventTracker::preInit(configFor(dir.path(), QStringLiteral("https://127.0.0.1:9"))));
    const bool atCap = state.range(0) >= 1000;
    for (int i = 0; atCap && i < 1000; ++i)
        MyEventTracker::trackEvent(QStringLiteral("fill"), QStringLiteral("填充"), false, kParams);
    qint64 n = 0;
    for (auto _ : state) {
        MyEventTracker::trackEvent(QStringLiteral("accelerate_click"), QStringLiteral("点击加速按钮"), false, kParams);
        if (!atCap && ++n % 100 == 0) {
            state.PauseTiming();
            auto &storage = MyEventTracker::impl()->storage();
            QSet<QString> ids;
            for (const BaseEvent &event : storage.getPendingEvents(1000))
                ids.insert(event.eventId);
            storage.removeSentEvents(ids);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    MyEventTracker::use(previous);
}

// One flush uploads one batch of 20 and removes it once the service accepted it.
void uploadBatches(benchmark::State &state)
{
    QTemporaryDir dir;
    FakeHttpsServer server;
    server.start();
    FakeEventLog events(server);
    auto previous = MyEventTracker::use(nullptr);
    runSync(MyEventTracker::preInit(configFor(dir.path(), server.origin())));
    runSync(MyEventTracker::init(std::make_shared<FixedDeviceInfo>()));
    MyEventTracker::setUserInfo(Json{{"uid", "bench"}});
    auto &storage = MyEventTracker::impl()->storage();
    for (auto _ : state) {
        state.PauseTiming();
        if (storage.getStoredEventsCount() < 20) {
            for (int i = 0; i < 200; ++i)
                MyEventTracker::trackEvent(QStringLiteral("accelerate_click"), QStringLiteral("点击加速按钮"), false,
                                           kParams);
        }
        state.ResumeTiming();
        runSync(MyEventTracker::flushEvents());
    }
    if (events.uploadCount() < static_cast<int>(state.iterations()))
        state.SkipWithError("an upload did not reach the endpoint");
    state.SetItemsProcessed(state.iterations());
    MyEventTracker::use(previous);
}

BENCHMARK(rawLmdbPut);
BENCHMARK(reportIntoQueue)->Arg(0)->Arg(1000);
BENCHMARK(uploadBatches)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                nanos[run.benchmark_name()] = run.GetAdjustedRealTime() * timeUnitNanos(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    static double timeUnitNanos(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kSecond:
            return 1e9;
        default:
            return 1;
        }
    }
    std::map<std::string, double> nanos;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    MYLog::setSink([](const QString &) {});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto raw = reporter.nanos.find("rawLmdbPut");
    if (raw != reporter.nanos.end() && raw->second > 0) {
        const double rawPerSecond = 1e9 / raw->second;
        std::printf("raw LMDB puts per second:               %12.0f\n", rawPerSecond);
        for (const char *name : {"reportIntoQueue/0", "reportIntoQueue/1000", "uploadBatches"}) {
            auto it = reporter.nanos.find(name);
            if (it == reporter.nanos.end() || it->second <= 0)
                continue;
            const double perSecond = 1e9 / it->second;
            std::printf("%-24s per second: %12.1f  (ratio to raw puts: %.4f)\n", name, perSecond,
                        perSecond / rawPerSecond);
        }
    }
    benchmark::Shutdown();
    return 0;
}
