#pragma once

// CancelToken: lets the owner of a wait give it up (a page that closes, a
// request the user aborts). Copies share one state. Work that can be aborted
// registers with onCancel() (the registration ends with its handle) or checks
// isCancelled() after each co_await; whenCancelled() is a wait that completes
// on cancellation.

#include "vrel_async/completion.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace vrel::async {

class CancelToken {
    struct State {
        bool cancelled = false;
        QString reason;
        int nextId = 0;
        std::map<int, std::function<void()>> callbacks;
        std::shared_ptr<Completion<void>> cancelledSignal;
    };

public:
    // Unregisters its callback when destroyed.
    class Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<State> state, int id) : _state(std::move(state)), _id(id) {}
        Registration(Registration &&other) noexcept : _state(std::move(other._state)), _id(other._id) {}
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration() { reset(); }
        void reset();

    private:
        std::weak_ptr<State> _state;
        int _id = -1;
    };

    CancelToken();

    // The first call wins; its callbacks run once, in registration order.
    void cancel(const QString &reason = {});
    bool isCancelled() const { return _state->cancelled; }
    QString reason() const { return _state->reason; }

    // Runs `callback` on cancellation (at once when already cancelled).
    [[nodiscard]] Registration onCancel(std::function<void()> callback);

    Completion<void>::Awaiter whenCancelled();

private:
    std::shared_ptr<State> _state;
};

} // namespace vrel::async
