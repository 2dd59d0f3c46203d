/*
 * Builds the messages of the library's exceptions and turns an exception, or an exception_ptr,
 * into text without letting anything throw.
 */
#include "vrel_async/errors.h"

namespace vrel::async {

TimeoutError::TimeoutError(std::chrono::milliseconds limit)
    : std::runtime_error("TimeoutException after " + std::to_string(limit.count()) + " ms: Future not completed"),
      _limit(limit)
{
}

// An empty reason gives just "cancelled"; a reason such as "user left" gives "cancelled: user
// left".
CancelledError::CancelledError(const QString &reason)
    : std::runtime_error(reason.isEmpty() ? std::string("cancelled") : "cancelled: " + reason.toStdString())
{
}

QString describeError(const std::exception &error) noexcept
{
    try {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString describeError(std::exception_ptr error) noexcept
{
    // A null pointer gives an empty string, and an exception not derived from std::exception reads
    // "unknown error".
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace vrel::async
