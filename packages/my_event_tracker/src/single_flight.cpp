#include "my_event_tracker/single_flight.h"

#include "my_http_client/my_completion.h"

namespace {

QCoro::Task<> drive(QCoro::Task<> task, std::shared_ptr<MYCompletion> completion,
                    std::weak_ptr<std::shared_ptr<MYCompletion>> slot)
{
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    // Forget the run before waking its waiters, so that one of them may start
    // the next one.
    if (auto s = slot.lock(); s && *s == completion)
        s->reset();
    completion->complete(error);
}

} // namespace

SingleFlight::SingleFlight() : _slot(std::make_shared<std::shared_ptr<MYCompletion>>()) {}

QCoro::Task<> SingleFlight::run(std::function<QCoro::Task<>()> operation)
{
    auto current = *_slot;
    if (!current) {
        current = MYCompletion::create();
        *_slot = current;
        try {
            drive(operation(), current, _slot);
        } catch (...) {
            // A failure to start becomes the failure of the run.
            _slot->reset();
            current->complete(std::current_exception());
        }
    }
    co_await current->wait();
}
