#pragma once

// Helpers of the reachability tests: a connectivity the test sets, the log
// lines, the open awaited dialog, loopback ports that refuse, accept or never
// answer, and a bounded wait for a running task. Everything installed is put
// back at the end of its scope.

#include "common/dialog/overlay_service.h"
#include "common/dialog/widget/dialog_sync_base_controller.h"
#include "core/dependency_registry.h"
#include "support/async_support.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vpn/connectivity_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

// The connectivity kinds the checks read, registered for the scope.
struct FakeConnectivity final : ConnectivitySource {
    QStringList kinds;
    int reads = 0;

    explicit FakeConnectivity(QStringList initial = {ConnectivitySource::kEthernet}) : kinds(std::move(initial)) {}
    QCoro::Task<QStringList> connectivity() override
    {
        ++reads;
        QStringList answer = kinds; // co_return would move from the member
        co_return answer;
    }
};

struct ScopedConnectivity {
    FakeConnectivity fake;
    ScopedRegistration<ConnectivitySource> registration{static_cast<ConnectivitySource *>(&fake)};
};

// The lines of the platform debug log while the scope lasts, with the log
// switch on in a store in memory.
struct LogLines {
    QStringList lines;
    Log::Sink previous;
    SeamRegistration storeRegistration;

    LogLines()
    {
        SPStore::Opener offline = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
            throw StoreError("offline");
            co_return std::shared_ptr<PreferencesStore>{};
        };
        auto store = std::make_shared<SPStore>(offline);
        store->setMemoryOnly();
        storeRegistration = SeamRegistration(DependencyRegistry::instance(),
                                             DependencyRegistry::instance().provide<SPStore>(std::move(store)));
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        previous = Log::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    ~LogLines()
    {
        Log::setDebugSink(std::move(previous));
        storeRegistration.reset();
    }
    bool anyStartsWith(const QString &prefix) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }
};

// The newest open awaited card, or null.
inline DialogSyncBaseController *openCard()
{
    const std::vector<OverlayEntry *> open = OverlayService::instance().openEntries();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->kind() != OverlayEntry::Dialog)
            continue;
        if (auto *card = (*it)->properties().value(QStringLiteral("controller")).value<DialogSyncBaseController *>())
            return card;
    }
    return nullptr;
}

// No dialog before or after the test.
struct OverlayReset {
    OverlayReset() { clean(); }
    ~OverlayReset() { clean(); }
    static void clean()
    {
        OverlayService::instance().clear();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

// A loopback port nothing listens on: a connect is refused at once.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A loopback port whose accept queue is full: the system drops further
// connects' first packets, so they neither succeed nor fail.
class BlackHole {
public:
    BlackHole()
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(_listener, 0) != 0 ||
            ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        _port = ntohs(address.sin_port);
        // A queue of length 0 holds one connection; two fillers make sure.
        for (int i = 0; i < 2; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof(address));
            _fillers.push_back(filler);
        }
        pollfd first{_fillers.front(), POLLOUT, 0};
        _ready = ::poll(&first, 1, 2000) == 1;
    }
    ~BlackHole()
    {
        for (int filler : _fillers)
            ::close(filler);
        if (_listener >= 0)
            ::close(_listener);
    }
    BlackHole(const BlackHole &) = delete;
    BlackHole &operator=(const BlackHole &) = delete;

    bool ready() const { return _ready && _port != 0; }
    quint16 port() const { return _port; }

private:
    int _listener = -1;
    quint16 _port = 0;
    bool _ready = false;
    std::vector<int> _fillers;
};
