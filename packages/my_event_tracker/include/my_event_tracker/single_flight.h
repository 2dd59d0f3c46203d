#pragma once

// SingleFlight: one run of an operation at a time. run() starts the operation
// unless a run is in progress, in which case the caller awaits that run and
// shares its outcome; once a run has ended the next call starts afresh.

#include <QCoroTask>

#include <functional>
#include <memory>

class MYCompletion;

class SingleFlight {
public:
    SingleFlight();
    SingleFlight(const SingleFlight &) = delete;
    SingleFlight &operator=(const SingleFlight &) = delete;

    QCoro::Task<> run(std::function<QCoro::Task<>()> operation);

    bool isRunning() const { return *_slot != nullptr; }

private:
    std::shared_ptr<std::shared_ptr<MYCompletion>> _slot;
};
