/*
 * Delivers status events to listeners through a State that the stream owns and that subscriptions
 * and the deferred flush hold only weakly. Until the first listener attaches, events collect in
 * held; the first listen that finds them schedules a zero-delay timer to flush them. While that
 * flush is pending, new events queue behind them, so order holds. Afterwards add calls a snapshot
 * of the active listeners at once. Cancelled listeners and those whose context object died are
 * pruned on add, flush and cancel.
 */
#include "vpn/proxy_status_stream.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <vector>

struct ProxyStatusStream::Listening {
    Listener listener;
    QPointer<QObject> context;
    bool cancelled = false;

    // QPointer turns null when the context object is destroyed, so that listener goes inactive
    // without any disconnect; a null context is inactive from the start.
    bool active() const { return !cancelled && !context.isNull(); }
};

struct ProxyStatusStream::State {
    std::deque<QVariantMap> held;
    std::vector<std::shared_ptr<Listening>> listeners;
    // Stays true after every listener has gone, which is why later events are dropped rather than
    // held.
    bool listened = false;
    bool closed = false;
    // True while the flush timer is pending; add then queues events behind the held ones instead
    // of delivering them early.
    bool flushScheduled = false;

    // Forgets the listeners that cancelled or whose context is gone; true
    // when one is left.
    bool prune()
    {
        std::erase_if(listeners, [](const std::shared_ptr<Listening> &l) { return !l->active(); });
        return !listeners.empty();
    }

    void deliver(const QVariantMap &event)
    {
        // A copy: a listener may cancel itself or attach another one.
        const std::vector<std::shared_ptr<Listening>> now = listeners;
        for (const std::shared_ptr<Listening> &listening : now) {
            if (!listening->active())
                continue;
            // The function is copied before the call, since a listener that cancels itself clears
            // listening->listener while it runs.
            Listener call = listening->listener;
            call(event);
        }
    }

    static void flush(const std::shared_ptr<State> &state)
    {
        // Stops as soon as no active listener remains, and the rest of held is cleared; e.g. with
        // three held events and a listener that cancels during the first, one is delivered and two
        // are discarded.
        while (!state->held.empty() && state->prune()) {
            QVariantMap event = std::move(state->held.front());
            state->held.pop_front();
            state->deliver(event);
        }
        // Cleared so that later adds deliver directly instead of queueing.
        state->flushScheduled = false;
        state->held.clear();
    }
};

void ProxyStatusStream::Subscription::cancel()
{
    auto listening = _listening.lock();
    if (!listening)
        return;
    listening->cancelled = true;
    // Released now, so whatever the function captured is freed at once rather than when the
    // Listening goes.
    listening->listener = nullptr;
    if (auto state = _state.lock())
        state->prune();
}

bool ProxyStatusStream::Subscription::active() const
{
    auto listening = _listening.lock();
    return listening && !_state.expired() && listening->active();
}

ProxyStatusStream::ProxyStatusStream() : _state(std::make_shared<State>()) {}

ProxyStatusStream::~ProxyStatusStream() = default;

ProxyStatusStream::Subscription ProxyStatusStream::listen(QObject *context, Listener listener)
{
    auto listening = std::make_shared<Listening>();
    listening->listener = std::move(listener);
    listening->context = context;
    _state->listeners.push_back(listening);
    _state->listened = true;
    // Only the listen that first finds held events schedules the flush; every listener attached
    // before the timer fires is served by it.
    if (!_state->held.empty() && !_state->flushScheduled) {
        _state->flushScheduled = true;
        std::weak_ptr<State> weak = _state;
        // The timer holds the State weakly, so a stream destroyed before the next event-loop turn
        // flushes nothing.
        QTimer::singleShot(0, [weak] {
            if (auto state = weak.lock())
                State::flush(state);
        });
    }
    return Subscription(_state, listening);
}

bool ProxyStatusStream::add(QVariantMap event)
{
    if (_state->closed)
        return false;
    // closed is checked first, so a closed stream holds nothing new; while a flush is pending, the
    // event waits behind the held ones to keep order.
    if (!_state->listened || _state->flushScheduled) {
        _state->held.push_back(std::move(event));
        return true;
    }
    // Once listeners have existed and all are gone, the event is dropped and false returned.
    if (!_state->prune())
        return false;
    _state->deliver(event);
    return true;
}

void ProxyStatusStream::close()
{
    // Held events and a pending flush are left as they are, so they are still delivered.
    _state->closed = true;
}

bool ProxyStatusStream::isClosed() const
{
    return _state->closed;
}

bool ProxyStatusStream::hasListener() const
{
    return listenerCount() > 0;
}

int ProxyStatusStream::listenerCount() const
{
    // Counts active listeners only, since inactive entries can remain until the next prune.
    return static_cast<int>(std::count_if(_state->listeners.begin(), _state->listeners.end(),
                                          [](const std::shared_ptr<Listening> &l) { return l->active(); }));
}

int ProxyStatusStream::heldCount() const
{
    return static_cast<int>(_state->held.size());
}
