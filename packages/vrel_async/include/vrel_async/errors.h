#pragma once

// Errors of the async helpers, and the one way the code turns a caught
// exception into the text of a log line.

#include <QString>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace vrel::async {

// A wait that passed its time limit (the waited-for work may still go on).
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(std::chrono::milliseconds limit);
    std::chrono::milliseconds limit() const { return _limit; }

private:
    std::chrono::milliseconds _limit;
};

// A wait that was given up through a CancelToken.
class CancelledError : public std::runtime_error {
public:
    explicit CancelledError(const QString &reason);
};

// what() of a std::exception, else a fixed text; never throws.
QString describeError(std::exception_ptr error) noexcept;
QString describeError(const std::exception &error) noexcept;

} // namespace vrel::async
