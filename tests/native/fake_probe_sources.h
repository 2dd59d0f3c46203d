/*
 * Test doubles for the probe engines' clock, routing table, echo service and thread launcher, plus
 * a post box standing in for the window's queue. FakeClock moves only through sleepFor or advance.
 * FakeAsyncHandle checks each slot's scripted completion time against that clock in Poll, so tests
 * decide echo outcomes just by moving time. FakeEchoSource hands out handles that record every
 * send, the peak of in-flight echoes and the open slot and handle counts, all under its mutex,
 * while a per-echo EchoScript picks reply, silence, refusal or immediate completion.
 * FakeProbeSources wires one clock, route table, echo source and job queue into a ProbeSources
 * bundle.
 */
#pragma once

// Stand-ins for the clock, the routing table and the echo service, so the
// probe engines run without a network and without waiting for real time.

#include "native/probe_sources.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace vrel::native::fakes {

// Starts at an arbitrary instant and moves only when told to or slept on.
class FakeClock : public ProbeClock {
public:
    // Wall-clock value reported at start(); wallNowMs adds the steady time elapsed since start(),
    // so after advance(1500ms) it returns kWallStartMs + 1500.
    static constexpr int64_t kWallStartMs = 1'700'000'000'000;

    SteadyTime steadyNow() override
    {
        std::lock_guard lock(_mutex);
        return _now;
    }
    int64_t wallNowMs() override
    {
        std::lock_guard lock(_mutex);
        return kWallStartMs + std::chrono::duration_cast<std::chrono::milliseconds>(_now - start()).count();
    }
    // Moves time forward instead of blocking. The hook is copied under the lock and run after the
    // lock is released, so a hook that reads the clock or sleeps again does not deadlock on the
    // non-recursive mutex.
    void sleepFor(std::chrono::milliseconds duration) override
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(_mutex);
            _now += duration;
            hook = onSleep;
        }
        if (hook)
            hook();
    }
    // Goes through sleepFor, so onSleep fires here too.
    void advance(std::chrono::milliseconds duration) { sleepFor(duration); }

    // A fixed instant 1000 hours past the steady clock's epoch; _now starts here, so elapsedMs()
    // begins at 0.
    static SteadyTime start() { return SteadyTime(std::chrono::hours(1000)); }
    // Milliseconds since start().
    int64_t elapsedMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(steadyNow() - start()).count(); }

    // Runs on the sleeping thread after each sleepFor or advance, letting a test act each time the
    // code under test waits.
    std::function<void()> onSleep;

private:
    std::mutex _mutex;
    SteadyTime _now = start();
};

// Every target routes through interface 2, an Ethernet adapter that is up,
// unless told otherwise.
class FakeRoutes : public RouteSource {
public:
    // Index 2 matches defaultInterface, so with no setup every route lookup leads to an existing
    // entry.
    FakeRoutes() { interfaces[2] = platform::InterfaceEntry{true, true, platform::iftype::kEthernet}; }

    // An entry in routes wins; otherwise defaultInterface, which a test can set to nullopt to
    // model no route.
    std::optional<uint32_t> bestRouteInterface(uint32_t target) override
    {
        if (auto it = routes.find(target); it != routes.end())
            return it->second;
        return defaultInterface;
    }
    // An index missing from interfaces gives nullopt, so a route can point at an interface that
    // has no entry.
    std::optional<platform::InterfaceEntry> interfaceEntry(uint32_t index) override
    {
        if (auto it = interfaces.find(index); it != interfaces.end())
            return it->second;
        return std::nullopt;
    }

    std::optional<uint32_t> defaultInterface = 2;
    std::map<uint32_t, uint32_t> routes;
    std::map<uint32_t, platform::InterfaceEntry> interfaces;
};

// How the fake service treats one asynchronous echo.
struct EchoScript {
    enum class Kind {
        Reply,          // signalled afterMs after the send (if within the echo's limit)
        Silent,         // signalled at the echo's limit with no reply
        SendFails,      // the send is refused with error
        CompleteAtOnce, // the send returns the reply at once
    };
    Kind kind = Kind::Reply;
    // Compared strictly with the echo's limit: with limit 1500, afterMs 1500 behaves like Silent,
    // finishing at 1500 as a timeout.
    int64_t afterMs = 20;
    // With 0, replyOf reports error as the result's error; otherwise the result's error is 0.
    uint32_t replyCount = 1;
    uint32_t status = platform::icmp::kSuccess;
    std::optional<uint32_t> source; // the target unless set
    std::optional<uint32_t> rttMs;  // afterMs unless set
    // Used as the refused send's error for SendFails, and by replyOf only when replyCount is 0.
    uint32_t error = 0;

    static EchoScript of(Kind kind)
    {
        EchoScript s;
        s.kind = kind;
        return s;
    }
    // Kind stays Reply; only the delay changes.
    static EchoScript reply(int64_t afterMs)
    {
        EchoScript s;
        s.afterMs = afterMs;
        return s;
    }
    static EchoScript silent() { return of(Kind::Silent); }
    static EchoScript withStatus(uint32_t status, int64_t afterMs = 20)
    {
        EchoScript s = reply(afterMs);
        s.status = status;
        return s;
    }
    static EchoScript sendFails(uint32_t error)
    {
        EchoScript s = of(Kind::SendFails);
        s.error = error;
        return s;
    }
};

using EchoScriptFn = std::function<EchoScript(uint32_t target, uint64_t index)>;
using SyncEchoFn = std::function<platform::IcmpEchoResult(uint32_t target, uint16_t sequence,
                                                          const platform::IcmpPayload &payload, uint32_t timeoutMs)>;

// One echo the fake service was asked to send.
struct SentEcho {
    uint32_t target;
    // The slot for asynchronous sends.
    uint64_t index;
    uint16_t sequence;
    platform::IcmpPayload payload;
    // The timeoutMs passed with the send.
    uint32_t limitMs;
    int64_t sentAtMs; // FakeClock::elapsedMs()
};

class FakeEchoSource : public EchoSource {
public:
    explicit FakeEchoSource(std::shared_ptr<FakeClock> clock) : clock(std::move(clock)) {}

    std::unique_ptr<platform::IcmpEchoHandle> openEchoHandle() override;
    std::unique_ptr<platform::IcmpAsyncEchoHandle> openAsyncEchoHandle() override;

    std::shared_ptr<FakeClock> clock;
    // Called once per asynchronous Send with target and slot, before the mutex is taken, so it may
    // lock other test state.
    EchoScriptFn script = [](uint32_t, uint64_t) { return EchoScript::reply(20); };
    // Has no default, so a test that uses synchronous handles must set it.
    SyncEchoFn syncEcho;
    // Makes both open calls return null and leaves handlesOpen unchanged.
    bool handleUnavailable = false;
    bool openSlotFails = false;
    bool pollFails = false;

    // What happened, guarded by mutex.
    std::mutex mutex;
    std::vector<SentEcho> sent;
    // The largest number of in-flight slots on the sending handle, whatever their target, seen at
    // any send to this target: two Silent sends to one target before either is answered give 2.
    std::map<uint32_t, size_t> maxOutstanding; // per target
    int openSlots = 0;                         // slots opened and not yet closed
    int handlesOpen = 0;
};

namespace detail {

// Records each Echo and answers it through syncEcho, so synchronous results are wholly up to the
// test.
class FakeSyncHandle : public platform::IcmpEchoHandle {
public:
    explicit FakeSyncHandle(FakeEchoSource &source) : _source(source) {}
    // Balances the increment done in openEchoHandle.
    ~FakeSyncHandle() override
    {
        std::lock_guard lock(_source.mutex);
        --_source.handlesOpen;
    }
    platform::IcmpEchoResult Echo(uint32_t target, uint16_t sequence, const platform::IcmpPayload &payload,
                                  uint32_t timeoutMs) override
    {
        {
            std::lock_guard lock(_source.mutex);
            _source.sent.push_back({target, sequence, sequence, payload, timeoutMs, _source.clock->elapsedMs()});
        }
        // syncEcho runs after the lock is released, so it may lock mutex and inspect sent.
        return _source.syncEcho(target, sequence, payload, timeoutMs);
    }

private:
    FakeEchoSource &_source;
};

// Slot-based asynchronous echoes: each slot holds one send's script and timing, Poll compares its
// completion time with the fake clock, and Replies turns it into a result.
class FakeAsyncHandle : public platform::IcmpAsyncEchoHandle {
public:
    explicit FakeAsyncHandle(FakeEchoSource &source) : _source(source) {}
    // Slots never closed are subtracted here, so openSlots drops by however many this handle still
    // holds.
    ~FakeAsyncHandle() override
    {
        std::lock_guard lock(_source.mutex);
        _source.openSlots -= int(_slots.size());
        --_source.handlesOpen;
    }

    bool OpenSlot(uint64_t slot) override
    {
        std::lock_guard lock(_source.mutex);
        if (_source.openSlotFails)
            return false;
        _slots[slot] = Slot{};
        ++_source.openSlots;
        return true;
    }

    platform::IcmpSendResult Send(uint64_t slot, uint32_t target, uint16_t sequence,
                                  const platform::IcmpPayload &payload, uint32_t timeoutMs) override
    {
        EchoScript script = _source.script(target, slot);
        int64_t now = _source.clock->elapsedMs();
        std::lock_guard lock(_source.mutex);
        _source.sent.push_back({target, slot, sequence, payload, timeoutMs, now});
        platform::IcmpSendResult result;
        // at() throws when OpenSlot was not called for this slot.
        Slot &s = _slots.at(slot);
        s.target = target;
        s.script = script;
        s.sentAtMs = now;
        s.limitMs = timeoutMs;
        // A refused send is never marked in flight and does not touch maxOutstanding.
        if (script.kind == EchoScript::Kind::SendFails) {
            result.error = script.error;
            return result;
        }
        // The result comes back inline and the slot is not marked in flight.
        if (script.kind == EchoScript::Kind::CompleteAtOnce) {
            result.completed = true;
            result.result = replyOf(s);
            return result;
        }
        s.inFlight = true;
        size_t inFlight = 0;
        for (const auto &[key, other] : _slots)
            inFlight += other.inFlight ? 1 : 0;
        size_t &most = _source.maxOutstanding[target];
        most = std::max(most, inFlight);
        // Pending like a real overlapped send; the caller is expected to Poll and then fetch
        // Replies.
        result.error = platform::icmp::kErrorIoPending;
        return result;
    }

    // Done once the clock reaches doneAt: sent at 100 with afterMs 20 and limit 1000, this is
    // Pending at 119 and Done at 120.
    PollState Poll(uint64_t slot) override
    {
        int64_t now = _source.clock->elapsedMs();
        std::lock_guard lock(_source.mutex);
        if (_source.pollFails)
            return PollState::WaitFailed;
        Slot &s = _slots.at(slot);
        return doneAt(s) <= now ? PollState::Done : PollState::Pending;
    }

    // Clears inFlight so the slot stops counting toward later peaks; anything but a Reply that
    // beats the limit reads as kRequestTimedOut.
    platform::IcmpEchoResult Replies(uint64_t slot) override
    {
        std::lock_guard lock(_source.mutex);
        Slot &s = _slots.at(slot);
        s.inFlight = false;
        if (s.script.kind == EchoScript::Kind::Reply && s.script.afterMs < int64_t(s.limitMs))
            return replyOf(s);
        platform::IcmpEchoResult timedOut;
        timedOut.error = platform::icmp::kRequestTimedOut;
        return timedOut;
    }

    // An unknown slot is ignored, so a second close does not lower openSlots again.
    void CloseSlot(uint64_t slot) override
    {
        std::lock_guard lock(_source.mutex);
        if (_slots.erase(slot) != 0)
            --_source.openSlots;
    }

private:
    struct Slot {
        uint32_t target = 0;
        EchoScript script;
        int64_t sentAtMs = 0;
        uint32_t limitMs = 0;
        bool inFlight = false;
    };

    // A Reply that beats the limit finishes afterMs after the send; everything else finishes at
    // the limit, so a Silent echo sent at 0 with limit 1000 is done at 1000.
    static int64_t doneAt(const Slot &s)
    {
        if (s.script.kind == EchoScript::Kind::Reply && s.script.afterMs < int64_t(s.limitMs))
            return s.sentAtMs + s.script.afterMs;
        return s.sentAtMs + s.limitMs;
    }

    // source falls back to the target and rttMs to afterMs, so reply(35) reports 35 ms from the
    // address it was sent to.
    static platform::IcmpEchoResult replyOf(const Slot &s)
    {
        platform::IcmpEchoResult r;
        r.replyCount = s.script.replyCount;
        r.error = s.script.replyCount == 0 ? s.script.error : 0;
        r.status = s.script.status;
        r.source = s.script.source.value_or(s.target);
        r.rttMs = s.script.rttMs.value_or(uint32_t(s.script.afterMs));
        return r;
    }

    FakeEchoSource &_source;
    std::map<uint64_t, Slot> _slots;
};

} // namespace detail

// Counted open only on success; the handle's destructor decrements.
inline std::unique_ptr<platform::IcmpEchoHandle> FakeEchoSource::openEchoHandle()
{
    std::lock_guard lock(mutex);
    if (handleUnavailable)
        return nullptr;
    ++handlesOpen;
    return std::make_unique<detail::FakeSyncHandle>(*this);
}

inline std::unique_ptr<platform::IcmpAsyncEchoHandle> FakeEchoSource::openAsyncEchoHandle()
{
    std::lock_guard lock(mutex);
    if (handleUnavailable)
        return nullptr;
    ++handlesOpen;
    return std::make_unique<detail::FakeAsyncHandle>(*this);
}

// Keeps the jobs it is given; the test runs them when it wants, on its own
// thread, or refuses them to act out a thread that can't start.
class ManualLauncher {
public:
    // The launcher captures this, so the ManualLauncher must outlive every use of it; with refuse
    // set the job is dropped and false returned.
    ThreadLauncher launcher()
    {
        return [this](std::function<void()> job) {
            std::lock_guard lock(_mutex);
            if (refuse)
                return false;
            _jobs.push_back(std::move(job));
            return true;
        };
    }

    size_t waiting()
    {
        std::lock_guard lock(_mutex);
        return _jobs.size();
    }

    // Runs the oldest job; false when there is none.
    bool runNext()
    {
        // The job is moved out and the lock released before it runs, so a job may launch further
        // jobs without deadlocking.
        std::function<void()> job;
        {
            std::lock_guard lock(_mutex);
            if (_jobs.empty())
                return false;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        job();
        return true;
    }

    void runAll()
    {
        // Also runs jobs queued by the jobs it runs, until the queue is empty.
        while (runNext()) {}
    }

    bool refuse = false;

private:
    std::mutex _mutex;
    std::deque<std::function<void()>> _jobs;
};

// The window's queue as the workers see it: keeps what they post.
class PostBox {
public:
    // Captures this; with refuse set the poster returns false and keeps nothing.
    ProbePoster poster()
    {
        return [this](ProbeMessage message, uint64_t id) {
            std::lock_guard lock(_mutex);
            if (refuse)
                return false;
            _posted.push_back({message, id});
            return true;
        };
    }

    // Takes every message posted so far, oldest first.
    std::vector<std::pair<ProbeMessage, uint64_t>> take()
    {
        std::lock_guard lock(_mutex);
        std::vector<std::pair<ProbeMessage, uint64_t>> taken(_posted.begin(), _posted.end());
        _posted.clear();
        return taken;
    }

    bool refuse = false;

private:
    std::mutex _mutex;
    std::deque<std::pair<ProbeMessage, uint64_t>> _posted;
};

// Fake sources wired together.
struct FakeProbeSources {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeRoutes> routes = std::make_shared<FakeRoutes>();
    // Shares clock, so sends are stamped on the same time the engines sleep on.
    std::shared_ptr<FakeEchoSource> echoes = std::make_shared<FakeEchoSource>(clock);
    ManualLauncher threads;

    // Each call builds a new launcher, all feeding the same threads queue.
    ProbeSources sources() { return {clock, routes, echoes, threads.launcher()}; }
};

} // namespace vrel::native::fakes
