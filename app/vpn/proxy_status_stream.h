#pragma once

// ProxyStatusStream: the proxy's status events on their way to the one part
// that follows them (the boost engine).
//  - One listener in the life of the stream: a second listen() fails with
//    StatusStreamListenedError, also after the first listener cancelled.
//  - Events added while nobody listens are held and reach the listener, in
//    order, on the event-loop turn after it attaches; an event added while it
//    listens (and nothing is held) reaches it at once, in the turn in which the
//    program's notification arrived, so before any answer the program sent
//    after that notification.
//  - A listener that cancelled, or whose context object is gone, gets nothing
//    more; events added then are dropped.
//  - close() drops every event added later; events held before still reach a
//    listener.
// Main thread only.

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <stdexcept>

class StatusStreamListenedError : public std::logic_error {
public:
    StatusStreamListenedError();
};

class ProxyStatusStream {
    struct State;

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
        explicit Subscription(std::weak_ptr<State> state) : _state(std::move(state)) {}
        std::weak_ptr<State> _state;
    };

    ProxyStatusStream();
    ~ProxyStatusStream();
    ProxyStatusStream(const ProxyStatusStream &) = delete;
    ProxyStatusStream &operator=(const ProxyStatusStream &) = delete;

    // Attaches the one listener, called on the main thread while `context`
    // lives. Throws StatusStreamListenedError when the stream had a listener.
    Subscription listen(QObject *context, Listener listener);

    // False when the event was dropped (closed, or the listener is gone).
    bool add(QVariantMap event);
    void close();

    bool isClosed() const;
    bool hasListener() const;
    // Events waiting for the listener.
    int heldCount() const;

private:
    std::shared_ptr<State> _state;
};
