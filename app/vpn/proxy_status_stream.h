#pragma once

// ProxyStatusStream: the proxy's status events on their way to the parts that
// follow them (the boost engine for the whole process, the proxy test page
// while it is open).
//  - Any number of listeners. Each one gets every event added while it
//    listens, in order; the listeners of one event are called in the order
//    they attached.
//  - Events added before anyone listened are held; on the event-loop turn
//    after the first listener attaches they reach every listener attached by
//    then, in order. An event added while somebody listens (and nothing is
//    held) reaches the listeners at once, in the turn in which the program's
//    notification arrived, so before any answer the program sent after that
//    notification.
//  - A listener that cancelled, or whose context object is gone, gets nothing
//    more. Once somebody has listened, an event added while nobody listens is
//    dropped.
//  - close() drops every event added later; events held before still reach
//    the listeners.
// Main thread only.

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>

class ProxyStatusStream {
    struct State;
    struct Listening;

public:
    using Listener = std::function<void(const QVariantMap &event)>;

    class Subscription {
    public:
        Subscription() = default;
        // The listener gets no event from now on.
        void cancel();
        bool active() const;

    private:
        friend class ProxyStatusStream;
        Subscription(std::weak_ptr<State> state, std::weak_ptr<Listening> listening)
            : _state(std::move(state)), _listening(std::move(listening))
        {
        }
        std::weak_ptr<State> _state;
        std::weak_ptr<Listening> _listening;
    };

    ProxyStatusStream();
    ~ProxyStatusStream();
    ProxyStatusStream(const ProxyStatusStream &) = delete;
    ProxyStatusStream &operator=(const ProxyStatusStream &) = delete;

    // Attaches a listener, called on the main thread while `context` lives.
    Subscription listen(QObject *context, Listener listener);

    // False when the event was dropped (closed, or nobody listens any more).
    bool add(QVariantMap event);
    void close();

    bool isClosed() const;
    // Somebody listens.
    bool hasListener() const;
    int listenerCount() const;
    // Events waiting for the first listeners.
    int heldCount() const;

private:
    std::shared_ptr<State> _state;
};
