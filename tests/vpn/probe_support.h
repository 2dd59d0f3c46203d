#pragma once

// Helpers of the node probing tests: a fake native side whose probes the test
// answers (with counters of the probes in flight), sample lists, the
// service's origin for the API client, and a world of one test: store,
// manual clock, fake service with the node list and the results endpoint,
// and a probing service on them.

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "fakes/fake_service.h"
#include "support/async_support.h"
#include "support/log_capture.h"
#include "utils/utils_support.h"
#include "vpn/node_probe_service.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using Samples = NodeProbeService::Samples;

// Ten echoes; `replied` of them answered in `ms` (the first ones), the rest lost.
inline Samples tenSamples(int replied = 10, int ms = 12)
{
    std::vector<NodeProbeSample> samples;
    for (int seq = 1; seq <= 10; ++seq)
        samples.push_back(NodeProbeSample{seq, seq <= replied ? std::optional<int>(ms) : std::nullopt});
    return samples;
}

// The program's side: every probe waits until the test answers it, or is
// answered at once by `answerAtOnce` when that is set.
class FakeProbes {
public:
    struct Call {
        QString ip;
        std::shared_ptr<vrel::async::Completion<Samples>> answer;
    };

    NodeProbeService::Prober prober()
    {
        return [this](QString ip) { return probe(std::move(ip)); };
    }

    QCoro::Task<Samples> probe(QString ip)
    {
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        auto answer = vrel::async::Completion<Samples>::create();
        calls.push_back(Call{ip, answer});
        if (answerAtOnce)
            answer->complete(answerAtOnce(ip));
        Samples samples = co_await answer->wait();
        --inFlight;
        co_return samples;
    }

    // Answers the oldest unanswered probe of `ip`.
    bool answer(const QString &ip, Samples samples)
    {
        // Completing resumes the worker at once, which may add a call.
        std::shared_ptr<vrel::async::Completion<Samples>> waiting;
        for (const Call &call : calls) {
            if (call.ip == ip && !call.answer->isDone()) {
                waiting = call.answer;
                break;
            }
        }
        return waiting && waiting->complete(std::move(samples));
    }

    QStringList probedIps() const
    {
        QStringList ips;
        for (const Call &call : calls)
            ips.append(call.ip);
        return ips;
    }

    std::function<Samples(const QString &)> answerAtOnce;
    std::vector<Call> calls;
    int inFlight = 0;
    int maxInFlight = 0;
};

// The fake service's origin for the API client.
struct ProbeOrigin final : ServiceDomains {
    QString origin;
    QString apiBaseUrl() const override { return origin; }
    QCoro::Task<bool> diagnoseAndSwitch(QString, QString, std::optional<qint64>, bool) override { co_return false; }
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> checkPrimaryRecovery() override { co_return; }
};

inline const NodeProbeUserData kUserData{"198.51.100.7", "CN", "GD", "SZ", "22.5", "114.1", "AS4134", "Org"};

// One test's world. The node list answers `nodeList` (code `nodeListCode`);
// the results endpoint answers the queued replies, then code 0.
class ProbeWorld {
public:
    explicit ProbeWorld(std::shared_ptr<SPStore> sharedStore = memoryStore()) : store(std::move(sharedStore))
    {
        started = service.start();
        origin.origin = service.origin();
        runSync(SPUtils::setBool(QStringLiteral("is_agree_agreement"), true));
        runSync(SPUtils::setBool(QStringLiteral("record_log"), true));
        service.on(NodeProbeService::kNodesPath, [this](const ServiceRequest &) {
            return nodeListCode == 0 ? ServiceReply::ok(nodeList) : ServiceReply::withCode(nodeListCode, "busy");
        });
        service.on(NodeProbeService::kProbePath, [this](const ServiceRequest &) {
            if (probeReplies.empty())
                return ServiceReply::ok();
            ServiceReply reply = probeReplies.front();
            probeReplies.pop_front();
            return reply;
        });
    }

    // A probing service of this world (a process start), probing through
    // `probes` unless given a prober (an empty one: the program's).
    std::unique_ptr<NodeProbeService> makeService(std::optional<NodeProbeService::Prober> prober = std::nullopt)
    {
        const NodeProbeService::UserDataLookup lookup = [this]() -> QCoro::Task<NodeProbeUserData> {
            ++lookups;
            co_return kUserData;
        };
        return std::make_unique<NodeProbeService>(prober ? *prober : probes.prober(), lookup);
    }

    int nodeRequests() const { return static_cast<int>(service.received(NodeProbeService::kNodesPath).size()); }
    std::vector<nlohmann::ordered_json> uploads() const
    {
        std::vector<nlohmann::ordered_json> bodies;
        for (const ServiceRequest &request : service.received(NodeProbeService::kProbePath))
            bodies.push_back(request.plain.value_or(nullptr));
        return bodies;
    }
    // The node IPs of each upload, in order.
    std::vector<QStringList> uploadedIps() const
    {
        std::vector<QStringList> out;
        for (const nlohmann::ordered_json &body : uploads()) {
            QStringList ips;
            if (body.is_array()) {
                for (const nlohmann::ordered_json &report : body)
                    ips.append(QString::fromStdString(report.value("node_ip", std::string())));
            }
            out.push_back(ips);
        }
        return out;
    }

    std::optional<NodeProbeRoundState> storedRound() const
    {
        const QString text = SPUtils::getString(NodeProbeService::kRoundStateKey);
        if (text.isEmpty())
            return std::nullopt;
        return NodeProbeRoundState::fromJson(nlohmann::ordered_json::parse(text.toStdString(), nullptr, false));
    }
    void storeRound(const QString &text) { runSync(SPUtils::setString(NodeProbeService::kRoundStateKey, text)); }
    void storeRound(const NodeProbeRoundState &round) { storeRound(QString::fromStdString(round.toJson().dump())); }

    // Moves the manual clock on in steps until `condition` holds, giving the
    // loopback service real time between the steps.
    bool advanceUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds step = std::chrono::milliseconds(100), int maxSteps = 400)
    {
        for (int i = 0; i < maxSteps; ++i) {
            if (waitUntil(condition, 20))
                return true;
            clock.advance(step);
        }
        return condition();
    }
    template<typename T>
    bool finish(const Pending<T> &pending)
    {
        return advanceUntil([&pending] { return pending.done(); });
    }

    qint64 now() const { return clock.epochMs(); }

    ScopedStore store;
    vrel::async::ManualClock clock;
    vrel::async::ScopedClock scopedClock{clock};
    FakeService service;
    bool started = false;
    ProbeOrigin origin;
    ScopedRegistration<ServiceDomains> domains{&origin};
    LogCapture log;
    FakeProbes probes;
    int lookups = 0;
    nlohmann::ordered_json nodeList = nlohmann::ordered_json::array();
    qint64 nodeListCode = 0;
    std::deque<ServiceReply> probeReplies;
};
