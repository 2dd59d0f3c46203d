/*
 * Keeps shared state for a cancel token: a cancelled flag, a reason, callbacks keyed by increasing
 * id, and a completion made only when first asked for. Cancelling runs each callback once and
 * completes that completion. A Registration erases its callback, unless the state is already gone.
 */
#include "vrel_async/cancel_token.h"

namespace vrel::async {

CancelToken::Registration &CancelToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        reset();
        _state = std::move(other._state);
        _id = other._id;
    }
    return *this;
}

void CancelToken::Registration::reset()
{
    if (auto state = _state.lock())
        state->callbacks.erase(_id);
    _state.reset();
}

CancelToken::CancelToken() : _state(std::make_shared<State>()) {}

void CancelToken::cancel(const QString &reason)
{
    auto state = _state;
    if (state->cancelled)
        return;
    state->cancelled = true;
    state->reason = reason;
    // The callbacks are moved out before any of them runs, so a callback that registers or resets
    // a registration during the loop never touches the map being iterated.
    auto callbacks = std::move(state->callbacks);
    state->callbacks.clear();
    for (auto &[id, callback] : callbacks)
        callback();
    if (state->cancelledSignal)
        state->cancelledSignal->complete();
}

CancelToken::Registration CancelToken::onCancel(std::function<void()> callback)
{
    if (_state->cancelled) {
        callback();
        return {};
    }
    int id = _state->nextId++;
    _state->callbacks.emplace(id, std::move(callback));
    return Registration(_state, id);
}

Completion<void>::Awaiter CancelToken::whenCancelled()
{
    if (!_state->cancelledSignal) {
        _state->cancelledSignal = Completion<void>::create();
        if (_state->cancelled)
            _state->cancelledSignal->complete();
    }
    return _state->cancelledSignal->wait();
}

} // namespace vrel::async
