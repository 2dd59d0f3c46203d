#pragma once

// CommonDialogErrorRetry: the bounded retry prompt for user operations that
// failed. Prompts are counted per flag (callers that pass the same flag share
// one count); while the count is below maxRetryCount the user is asked whether
// to retry, and a confirmed retry runs the caller's retry. Once the prompts of
// a flag are used up, the error contact dialog is shown (when a contactTitle
// is given) and the operation gives up, which starts the flag's count again.
//
// A retry that comes back counts as done: the flag's count starts again, so a
// later, unrelated failure is prompted afresh. With a successPredicate only a
// value it accepts counts as done (a value it refuses keeps the count).
// A cancelled prompt gives up and starts the count again. An exception from
// the retry passes to the caller and keeps the count; one from the give-up
// passes after the count was started again.
//
// Counts live in memory for the process. Main thread only.

#include "common/dialog/common_dialog_catalogue.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

template<typename T>
struct RetryOptions {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    // The title of the contact dialog once the prompts are used up; none or
    // empty: give up without it.
    std::optional<QString> contactTitle;
    // The cancel button; nullopt or empty: the prompt has none (the confirm
    // button is then the only way out).
    std::optional<QString> leftStr = QStringLiteral("取消");
    int maxRetryCount = 1;
    // The prompt's content line.
    std::optional<QString> retrySubTitle;
    QString rightStr = QStringLiteral("重试");
    // Accepts the retry's value as success (unused for T = void).
    std::function<bool(const Value &)> successPredicate;
};

class CommonDialogErrorRetry {
public:
    static inline const QString kEmptyFlagMessage = QStringLiteral("重试弹窗必须设置唯一的 flag 参数");

    CommonDialogErrorRetry() = delete;

    template<typename T>
    static QCoro::Task<T> showRetry(std::function<QCoro::Task<T>()> giveUp, QString flag,
                                    std::function<QCoro::Task<T>()> retry, QString title, RetryOptions<T> options = {});

    // Drops the flag's count (nothing for an absent or empty flag).
    static void resetRetryCount(const QString &flag);
    // The prompts shown for `flag` so far (0 when absent).
    static int retryCount(const QString &flag);
    // The contact dialog alone, for flows that send the user to help directly.
    static QCoro::Task<> showErrorContactDialog(QString title);

private:
    static void _setRetryCount(const QString &flag, int count);
};

template<typename T>
QCoro::Task<T> CommonDialogErrorRetry::showRetry(std::function<QCoro::Task<T>()> giveUp, QString flag,
                                                 std::function<QCoro::Task<T>()> retry, QString title,
                                                 RetryOptions<T> options)
{
    if (flag.isEmpty())
        throw std::invalid_argument(kEmptyFlagMessage.toStdString());
    const int count = retryCount(flag);
    if (count < options.maxRetryCount) {
        _setRetryCount(flag, count + 1);
        const bool confirmed = co_await CommonDialogCatalogue::showErrorRetryDialog(
            title, options.leftStr.value_or(QString()), options.rightStr, options.retrySubTitle.value_or(QString()));
        if (confirmed) {
            if constexpr (std::is_void_v<T>) {
                co_await retry();
                resetRetryCount(flag);
                co_return;
            } else {
                T value = co_await retry();
                if (!options.successPredicate || options.successPredicate(value))
                    resetRetryCount(flag);
                co_return value;
            }
        }
    } else if (options.contactTitle && !options.contactTitle->isEmpty()) {
        co_await CommonDialogCatalogue::showErrorContactDialog(*options.contactTitle);
    }
    resetRetryCount(flag);
    if constexpr (std::is_void_v<T>)
        co_await giveUp();
    else
        co_return co_await giveUp();
}
