#include "vpn/proxy_status_stream.h"

#include <QPointer>
#include <QTimer>

#include <deque>

StatusStreamListenedError::StatusStreamListenedError()
    : std::logic_error("the proxy status stream has already been listened to")
{
}

struct ProxyStatusStream::State {
    std::deque<QVariantMap> held;
    Listener listener;
    QPointer<QObject> context;
    bool listened = false;
    bool cancelled = false;
    bool closed = false;
    bool flushScheduled = false;

    bool listening() const { return listened && !cancelled && !context.isNull(); }

    void deliver(const QVariantMap &event)
    {
        // A copy: the listener may cancel itself.
        Listener call = listener;
        call(event);
    }

    static void flush(const std::shared_ptr<State> &state)
    {
        while (!state->held.empty() && state->listening()) {
            QVariantMap event = std::move(state->held.front());
            state->held.pop_front();
            state->deliver(event);
        }
        state->flushScheduled = false;
        if (!state->listening())
            state->held.clear();
    }
};

void ProxyStatusStream::Subscription::cancel()
{
    if (auto state = _state.lock()) {
        state->cancelled = true;
        state->listener = nullptr;
        state->held.clear();
    }
}

bool ProxyStatusStream::Subscription::active() const
{
    auto state = _state.lock();
    return state && state->listening();
}

ProxyStatusStream::ProxyStatusStream() : _state(std::make_shared<State>()) {}

ProxyStatusStream::~ProxyStatusStream() = default;

ProxyStatusStream::Subscription ProxyStatusStream::listen(QObject *context, Listener listener)
{
    if (_state->listened)
        throw StatusStreamListenedError();
    _state->listened = true;
    _state->listener = std::move(listener);
    _state->context = context;
    if (!_state->held.empty()) {
        _state->flushScheduled = true;
        std::weak_ptr<State> weak = _state;
        QTimer::singleShot(0, context, [weak] {
            if (auto state = weak.lock())
                State::flush(state);
        });
    }
    return Subscription(_state);
}

bool ProxyStatusStream::add(QVariantMap event)
{
    if (_state->closed)
        return false;
    if (!_state->listened) {
        _state->held.push_back(std::move(event));
        return true;
    }
    if (!_state->listening()) {
        _state->held.clear();
        return false;
    }
    if (_state->flushScheduled)
        _state->held.push_back(std::move(event));
    else
        _state->deliver(event);
    return true;
}

void ProxyStatusStream::close()
{
    _state->closed = true;
}

bool ProxyStatusStream::isClosed() const
{
    return _state->closed;
}

bool ProxyStatusStream::hasListener() const
{
    return _state->listening();
}

int ProxyStatusStream::heldCount() const
{
    return static_cast<int>(_state->held.size());
}
