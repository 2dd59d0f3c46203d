#include "vrel_async/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace vrel::async {

TimeoutError::TimeoutError(std::chrono::milliseconds limit)
    : std::runtime_error("TimeoutException after " + std::to_string(limit.count()) + " ms: Future not completed"),
      _limit(limit)
{
}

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

QString errorTypeName(std::exception_ptr error)
{
    auto demangled = [](const std::type_info &type) {
        int status = 0;
        char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
        QString text = status == 0 && name != nullptr ? QString::fromUtf8(name) : QString::fromUtf8(type.name());
        std::free(name);
        return text;
    };
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return demangled(typeid(e));
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangled(*type) : QStringLiteral("unknown");
    }
}

} // namespace vrel::async
