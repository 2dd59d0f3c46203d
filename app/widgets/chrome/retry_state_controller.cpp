/*
 * Holds a page's loading state for CommonLoadingView and runs its retry action. A tap starts
 * runRetry detached; runRetry freezes the shown state, awaits the AsyncAction, pads the run to
 * kMinimumRetry and then unfreezes. The setters and _setRetrying compare the derived shownState
 * and retryEnabled before and after each change, so those signals fire only when the values really
 * change.
 */
#include "widgets/chrome/retry_state_controller.h"

#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

RetryStateController::RetryStateController(QObject *parent) : QObject(parent) {}

void RetryStateController::setState(LoadingState state)
{
    if (_state == state)
        return;
    // Captured before the assignment because a frozen retry lets state change while shownState
    // stays the same.
    const LoadingState shown = shownState();
    _state = state;
    emit stateChanged();
    if (shownState() != shown)
        emit shownStateChanged();
}

void RetryStateController::setRetry(AsyncAction *retry)
{
    if (_retry == retry)
        return;
    _retry = retry;
    emit retryChanged();
    emit retryEnabledChanged();
}

void RetryStateController::setName(const QString &name)
{
    if (_name == name)
        return;
    _name = name;
    emit nameChanged();
}

QString RetryStateController::noDataText() const
{
    return _name.isEmpty() ? QStringLiteral("暂无内容") : QStringLiteral("暂无") + _name;
}

QString RetryStateController::failedText() const
{
    return _name + QStringLiteral("加载失败，请重试");
}

QString RetryStateController::noNetWorkText() const
{
    return QStringLiteral("网络不可用，请检查您的网络设置");
}

void RetryStateController::retryTapped()
{
    // The coroutine runs on after the tap returns; an exception from the retry is only logged
    // here.
    vrel::async::startDetached(runRetry(), [](std::exception_ptr error) {
        Log::e(QStringLiteral("[CommonLoadingView] 重试失败: ") + vrel::async::describeError(error));
    });
}

QCoro::Task<> RetryStateController::runRetry()
{
    // A tap while a retry is running, or with no retry action set, does nothing.
    if (_retrying || _retry.isNull())
        co_return;
    auto &clock = vrel::async::Clock::instance();
    const qint64 startedMs = clock.monotonicMs();
    // The controller or the action may be destroyed during the await, so both are held through
    // QPointer, and self is checked before touching members afterwards.
    QPointer<RetryStateController> self(this);
    QPointer<AsyncAction> retry = _retry;
    _setRetrying(true, _state);

    std::exception_ptr error;
    try {
        co_await retry->run();
    } catch (...) {
        error = std::current_exception();
    }
    const qint64 elapsedMs = vrel::async::Clock::instance().monotonicMs() - startedMs;
    // E.g. a callback that finishes in 120 ms is followed by a 180 ms sleep, so the frozen state
    // shows for at least 300 ms in total.
    if (elapsedMs < kMinimumRetry.count())
        co_await vrel::async::Clock::instance().sleep(std::chrono::milliseconds(kMinimumRetry.count() - elapsedMs));
    if (!self.isNull())
        self->_setRetrying(false, std::nullopt);
    // The error is rethrown only after the state has been unfrozen, so a failing retry still
    // leaves retry enabled again.
    if (error)
        std::rethrow_exception(error);
}

void RetryStateController::_setRetrying(bool retrying, std::optional<LoadingState> frozen)
{
    const LoadingState shown = shownState();
    const bool enabled = retryEnabled();
    _retrying = retrying;
    _frozen = frozen;
    emit retryingChanged();
    if (shownState() != shown)
        emit shownStateChanged();
    if (retryEnabled() != enabled)
        emit retryEnabledChanged();
}

#include "moc_retry_state_controller.cpp"
