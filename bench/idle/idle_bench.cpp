// Idle benchmark: the processor time the client spends while a boost is
// connected and nothing happens, with its home screen's window shown and then
// hidden, against an empty Qt Quick window shown for the same span (the floor,
// a program of its own, bare_quick_window, measured in the same run).
//
// The client is the connect road on loopback (the fake service the demo
// service is built on, the node endpoint, a real v2ray node, the real engine,
// proxy plug-in and core library) with the real home page drawn in a window
// of the design's size. Everything runs on a virtual X display of the
// bench's own (Xvfb), as the client runs on a desktop without a GPU.
//
// Each span is `seconds` long (20 by default: a scaled-down minute); the
// figures are given in processor seconds per minute of wall time, so that the
// span's length drops out of them. The client's own figure is its whole
// process (every thread); the v2ray processes are not counted.
//
// usage: idle_bench [seconds] [rounds]

#include "road/road_support.h"
#include "support/library_services.h"
#include "support/private_data_home.h"

#include "features_shared/lifecycle/app_lifecycle.h"
#include "utils/log.h"
#include "utils/ui_adapter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

void qml_register_types_Vrel();

namespace {

constexpr int kStepLimitMs = 30000;

// Processor seconds (user and system) of this process, every thread.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Processor seconds of another process, from /proc/<pid>/stat; -1 when unreadable.
double cpuSecondsOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = file.readAll();
    // The fields after the command name (which may hold spaces), from the state on.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the line, 12th and 13th here.
    if (fields.size() < 13)
        return -1;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

// Runs the event loop for `ms` (waiting, not spinning, between events).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A virtual X display of its own; its number, empty when it did not start.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        if (_server.state() != QProcess::NotRunning) {
            _server.terminate();
            if (!_server.waitForFinished(5000))
                _server.kill();
            _server.waitForFinished(5000);
        }
    }

    QString start()
    {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return {};
        ::fcntl(pipe[0], F_SETFD, FD_CLOEXEC);
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QString::number(pipe[1]), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
        ::close(pipe[1]);
        QByteArray text;
        pollfd wait = {pipe[0], POLLIN, 0};
        while (!text.contains('\n') && ::poll(&wait, 1, kStepLimitMs) > 0) {
            char buffer[16];
            const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, int(got));
        }
        ::close(pipe[0]);
        bool ok = false;
        const int number = text.trimmed().toInt(&ok);
        return ok ? QStringLiteral(":%1").arg(number) : QString();
    }

private:
    QProcess _server;
};

// The floor: an empty Qt Quick window, shown until it is ended.
class EmptyWindow {
public:
    ~EmptyWindow()
    {
        if (_process.state() != QProcess::NotRunning) {
            _process.terminate();
            if (!_process.waitForFinished(5000))
                _process.kill();
            _process.waitForFinished(5000);
        }
    }

    // Starts it and waits for its first frame.
    bool start()
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(QStringLiteral(BARE_WINDOW), {});
        QElapsedTimer timer;
        timer.start();
        QByteArray seen;
        while (timer.elapsed() < kStepLimitMs && _process.state() != QProcess::NotRunning) {
            _process.waitForReadyRead(100);
            seen += _process.readAll();
            if (seen.contains("first frame drawn"))
                return true;
        }
        std::fprintf(stderr, "the empty window drew no frame:\n%s\n", seen.constData());
        return false;
    }
    qint64 pid() const { return _process.processId(); }

private:
    QProcess _process;
};

struct Round {
    double shown = 0;  // processor seconds per minute
    double hidden = 0; // processor seconds per minute
    double empty = 0;  // processor seconds per minute
};

// The client's and the floor's processor time over the same `ms`, per minute.
std::pair<double, double> measure(qint64 floorPid, int ms)
{
    QElapsedTimer wall;
    const double ownBefore = ownCpuSeconds();
    const double floorBefore = floorPid > 0 ? cpuSecondsOf(floorPid) : 0;
    wall.start();
    runFor(ms);
    const double minutes = double(wall.nsecsElapsed()) / 60e9;
    const double own = (ownCpuSeconds() - ownBefore) / minutes;
    const double floor = floorPid > 0 ? (cpuSecondsOf(floorPid) - floorBefore) / minutes : -1;
    return {own, floor};
}

void printSpread(const char *what, std::vector<double> values, const char *unit)
{
    std::sort(values.begin(), values.end());
    std::printf("%s: %.3f / %.3f / %.3f%s (min / median / max)\n", what, values.front(), values[values.size() / 2],
                values.back(), unit);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    VirtualDisplay display;
    const QString displayName = display.start();
    if (displayName.isEmpty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    ::setenv("DISPLAY", displayName.toLocal8Bit().constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    PrivateDataHome dataHome("vrel-bench");
    // The client's rendering set-up: the web engine before the application object.
    QtWebEngineQuick::initialize();
    QApplication app(argc, argv);
    Log::setDebugSink([](const QString &) {});
    LibraryServices services;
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
        Pending<void> tap(road.home->handleConnect());
        if (!waitUntil([&] { return road.home->status() == StatusCode::connected; }, kStepLimitMs)) {
            std::fprintf(stderr, "the boost did not connect\n");
            return 1;
        }

        // The home page in a window of the design's size, followed as the app follows its window.
        qml_register_types_Vrel();
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQuickWindow window;
        window.resize(375, 812);
        services.adapter->attach(&window);
        services.lifecycle->attach(&window);
        // The home starts as its route starts it: it follows the window from here on.
        road.home->onInit();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Vrel/pages/home/HomePage.qml")));
        std::unique_ptr<QObject> page(component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue(road.home.get())}}));
        auto *item = qobject_cast<QQuickItem *>(page.get());
        if (item == nullptr) {
            std::fprintf(stderr, "the home page did not load: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(375, 812));

        std::vector<Round> results;
        for (int round = 0; round < rounds && status == 0; ++round) {
            window.show();
            EmptyWindow floor;
            if (!floor.start() || !waitUntil([&] { return window.isExposed(); }, kStepLimitMs)) {
                status = 1;
                break;
            }
            runFor(2000); // the page settles (pictures, the speed animation's document)
            Round r;
            std::tie(r.shown, r.empty) = measure(floor.pid(), seconds * 1000);
            window.hide();
            runFor(1000);
            r.hidden = measure(-1, seconds * 1000).first;
            std::printf("round %d: shown %.3f, hidden %.3f, empty window %.3f processor s per minute; "
                        "shown / empty %.2f (-1: none), hidden %.2f %% of one core\n",
                        round + 1, r.shown, r.hidden, r.empty, r.empty > 0 ? r.shown / r.empty : -1,
                        r.hidden / 60 * 100);
            std::fflush(stdout);
            results.push_back(r);
        }
        if (!results.empty()) {
            std::vector<double> ratios;
            std::vector<double> hidden;
            std::vector<double> shown;
            std::vector<double> empty;
            for (const Round &r : results) {
                ratios.push_back(r.empty > 0 ? r.shown / r.empty : -1);
                hidden.push_back(r.hidden / 60 * 100);
                shown.push_back(r.shown);
                empty.push_back(r.empty);
            }
            std::printf("spans of %d s, in processor seconds per minute:\n", seconds);
            printSpread("shown", shown, " s");
            printSpread("empty window", empty, " s");
            // The empty window may use less than one clock tick in a span: no ratio then.
            if (*std::min_element(empty.begin(), empty.end()) > 0)
                printSpread("shown / empty window", ratios, "");
            else
                std::printf("shown / empty window: no ratio, the empty window used less than one clock tick "
                            "(%.0f ms) in a span\n",
                            1000.0 / double(::sysconf(_SC_CLK_TCK)));
            printSpread("hidden", hidden, " % of one core");
        }
        services.lifecycle->attach(nullptr);
        services.adapter->attach(nullptr);
        page.reset();
        Pending<void> stop(road.session->stop(false));
        waitUntil([&] { return road.home->status() == StatusCode::idle && stop.done(); }, kStepLimitMs);
    }
    return status;
}
