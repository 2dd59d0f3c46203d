#pragma once

// Helpers of the service API tests: a captured log, a store in memory with the
// log switch on, a device identity with fixed answers, stand-ins for the
// services the client reaches through ApiHooks, and a bounded wait for a task.
// Everything installed here is put back when it goes out of scope.

#include "fakes/fake_service.h"
#include "network/api_hooks.h"
#include "network/http_utils.h"
#include "utils/async/clock.h"
#include "utils/async/completion.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/preferences_store.h"
#include "utils/sp_utils.h"

#include <QCoroTask>
#include <QStringList>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Json = nlohmann::ordered_json;

struct LogCapture {
    QStringList lines;
    Log::Sink previous;

    LogCapture()
    {
        previous = Log::setDebugSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { Log::setDebugSink(std::move(previous)); }

    bool has(const QString &line) const { return lines.contains(line); }
    bool hasStartingWith(const QString &prefix) const { return count(prefix) > 0; }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.startsWith(prefix) ? 1 : 0;
        return n;
    }
    bool anyContains(const QString &part) const
    {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }
};

// A store in memory; the log switch on unless told otherwise.
class ScopedMemoryStore {
public:
    explicit ScopedMemoryStore(bool recordLog = true)
    {
        SPStore::Opener offline = []() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
            throw StoreError("offline");
            co_return std::shared_ptr<PreferencesStore>{};
        };
        auto store = std::make_shared<SPStore>(offline);
        store->setMemoryOnly();
        _previous = SPUtils::use(store);
        QCoro::waitFor(SPUtils::setBool(QStringLiteral("record_log"), recordLog));
    }
    ~ScopedMemoryStore() { SPUtils::use(std::move(_previous)); }

private:
    std::shared_ptr<SPStore> _previous;
};

class FixedPlatform : public DevicePlatform {
public:
    QString osProductName() override { return QStringLiteral("Debian GNU/Linux 12 (bookworm)"); }
    QString uniqueDeviceId() override { return QStringLiteral("machine-id-1"); }
    QCoro::Task<PackageInfo> packageInfo() override
    {
        co_return PackageInfo{QStringLiteral("VrelPellora"), QStringLiteral("com.vrel.pellora"),
                              QStringLiteral("1.12.1"), QStringLiteral("201")};
    }
    std::set<NetworkTransport> currentTransports() override { return {NetworkTransport::Ethernet}; }
};

class ScopedFixedIdentity {
public:
    ScopedFixedIdentity()
        : _previous(DeviceUtils::use(std::make_shared<DeviceIdentity>(std::make_shared<FixedPlatform>())))
    {
    }
    ~ScopedFixedIdentity() { DeviceUtils::use(std::move(_previous)); }

    static Json publicInfo() { return QCoro::waitFor(DeviceUtils::getPublicInfo()); }

private:
    std::shared_ptr<DeviceIdentity> _previous;
};

template<typename Hook>
class ScopedHook {
public:
    explicit ScopedHook(Hook hook) : _previous(ApiHooks::install(std::move(hook))) {}
    ~ScopedHook() { ApiHooks::install(std::move(_previous)); }
    ScopedHook(const ScopedHook &) = delete;
    ScopedHook &operator=(const ScopedHook &) = delete;

private:
    Hook _previous;
};

// The user state store: a token, refreshed from the `token` of an init answer.
struct TestUser {
    QString token;
    int updates = 0;
    int clears = 0;
    std::vector<QString> *journal = nullptr;

    UserManagerHook hook()
    {
        UserManagerHook h;
        h.token = [this] { return token; };
        h.updateAppInfo = [this](std::optional<Json> info) -> QCoro::Task<> {
            ++updates;
            if (info && info->is_object() && info->contains("token"))
                token = QString::fromStdString((*info)["token"].get<std::string>());
            co_return;
        };
        h.clearAllUserData = [this]() -> QCoro::Task<> {
            ++clears;
            token.clear();
            if (journal)
                journal->push_back(QStringLiteral("clear"));
            co_return;
        };
        return h;
    }
};

// The domain manager: an active origin and a scripted diagnosis.
struct TestDomains {
    struct Diagnosis {
        QString message;
        QString failedBaseUrl;
        std::optional<qint64> errorCode;
    };
    QString active;
    // When set, a diagnosis switches to it and answers true.
    std::optional<QString> switchTo;
    std::vector<Diagnosis> diagnoses;

    ServiceDomainHook hook()
    {
        ServiceDomainHook h;
        h.apiBaseUrl = [this] { return active; };
        h.diagnoseAndSwitch = [this](QString message, QString failed, std::optional<qint64> code) -> QCoro::Task<bool> {
            diagnoses.push_back({message, failed, code});
            if (!switchTo)
                co_return false;
            active = *switchTo;
            co_return true;
        };
        return h;
    }
};

template<typename T>
QCoro::Task<T> awaitCompletion(std::shared_ptr<vrel::async::Completion<T>> completion)
{
    co_return co_await completion->wait();
}

// Runs the event loop until `condition` holds, at most `limitMs` of real
// time. (QTest::qWaitFor sleeps between its rounds, which would add its
// sleeps to every network hop.)
inline bool waitUntil(const std::function<bool()> &condition, int limitMs = 5000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// Runs the event loop for `ms` of real time.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits at most `limitMs` of real time for `task`; nullopt when it did not end.
template<typename T>
std::optional<T> finishWithin(QCoro::Task<T> task, int limitMs = 5000)
{
    auto done = vrel::async::completionOf<T>(std::move(task));
    if (!waitUntil([&] { return done->isDone(); }, limitMs))
        return std::nullopt;
    return QCoro::waitFor(awaitCompletion<T>(done));
}
