/*
 * Makes the back-arrow and pop decisions for a page registered as a back handler on its Navigator
 * entry. attach finds the entry and the navigator from the item. arrowTapped and onPopRefused
 * start the guard detached. runGuard awaits the AsyncAction, then sets leaveApproved and closes
 * the entry after the next frame. allowsPop reads the same flags, so once leaving is approved a
 * later pop is allowed.
 */
#include "widgets/chrome/back_guard_controller.h"

#include "core/dependency_registry.h"
#include "routes/route_host.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QQuickWindow>
#include <QTimer>

namespace {

void windowNextFrame(QQuickItem *item, std::function<void()> callback)
{
    QQuickWindow *window = item != nullptr ? item->window() : nullptr;
    // An item without a window falls back to the next turn of the event loop instead of a frame.
    if (window == nullptr) {
        QTimer::singleShot(0, std::move(callback));
        return;
    }
    // The connection sits in a shared pointer so the lambda can disconnect itself after the first
    // frameSwapped, which makes the callback run once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [connection, callback] {
        QObject::disconnect(*connection);
        callback();
    });
    // Requesting an update makes a frame get rendered and swapped even when nothing else changed.
    window->update();
}

BackGuardController::NextFrame &nextFrameSlot()
{
    // A function-local static, so setNextFrame can replace the next-frame step for the whole
    // process.
    static BackGuardController::NextFrame slot = windowNextFrame;
    return slot;
}

} // namespace

BackGuardController::BackGuardController(QObject *parent) : QObject(parent) {}

BackGuardController::~BackGuardController()
{
    // Removes this handler from a navigator that still exists before the controller goes away.
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
}

BackGuardController::NextFrame BackGuardController::setNextFrame(NextFrame nextFrame)
{
    NextFrame previous = std::move(nextFrameSlot());
    // Passing an empty function restores the window-based default instead of leaving the slot
    // empty.
    nextFrameSlot() = nextFrame ? std::move(nextFrame) : NextFrame(windowNextFrame);
    return previous;
}

void BackGuardController::setBackGuard(AsyncAction *guard)
{
    if (_guard == guard)
        return;
    _guard = guard;
    emit backGuardChanged();
}

void BackGuardController::setBackLock(bool lock)
{
    if (_backLock == lock)
        return;
    _backLock = lock;
    emit backLockChanged();
}

void BackGuardController::setHasBackAction(bool has)
{
    if (_hasBackAction == has)
        return;
    _hasBackAction = has;
    emit hasBackActionChanged();
}

void BackGuardController::attach(QQuickItem *item)
{
    _item = item;
    const std::optional<quint64> entry = RouteHost::entryOf(item);
    if (Navigator *navigator = RouteHost::navigatorOf(item); entry && navigator != nullptr)
        attachToEntry(*entry, navigator);
}

void BackGuardController::attachToEntry(quint64 entryId, Navigator *navigator)
{
    // Re-attaching first removes the handler from the previous navigator, so the controller stays
    // registered only once.
    if (!_navigator.isNull())
        _navigator->removeBackHandler(this);
    _entryId = entryId;
    _navigator = navigator;
    navigator->addBackHandler(entryId, this);
}

void BackGuardController::arrowTapped()
{
    if (!_guard.isNull()) {
        _startGuard();
        return;
    }
    if (_hasBackAction) {
        emit backActionRequested();
        return;
    }
    _close();
}

bool BackGuardController::allowsPop() const
{
    // Approval overrides everything; without it, a pop is allowed only when there is neither a
    // lock nor a guard.
    return _leaveApproved || (!_backLock && _guard.isNull());
}

void BackGuardController::onPopRefused()
{
    // With the back lock set, a refused pop does nothing; otherwise the guard decides.
    if (!_backLock)
        _startGuard();
}

void BackGuardController::_startGuard()
{
    vrel::async::startDetached(runGuard(), [](std::exception_ptr error) {
        Log::e(QStringLiteral("[CommonAppBar] 返回拦截失败: ") + vrel::async::describeError(error));
    });
}

QCoro::Task<> BackGuardController::runGuard()
{
    // A second tap while the guard runs, or a missing guard, does nothing.
    if (_guardRunning || _guard.isNull())
        co_return;
    // Guarded pointers, because the controller or the action may be deleted while the guard is
    // awaited.
    QPointer<BackGuardController> self(this);
    QPointer<AsyncAction> guard = _guard;
    _setGuardRunning(true);
    QVariant answer;
    try {
        answer = co_await guard->run();
    } catch (...) {
        if (!self.isNull())
            self->_setGuardRunning(false);
        // The flag is cleared only if the controller still exists; the exception is rethrown to
        // the handler given to startDetached.
        throw;
    }
    if (self.isNull())
        co_return;
    _setGuardRunning(false);
    // Only a bool true approves; false, the invalid QVariant of a void guard, or any other type
    // keeps the page.
    if (answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    if (!_leaveApproved) {
        _leaveApproved = true;
        emit leaveApprovedChanged();
    }
    // The close waits one frame and checks the controller again, since it may be gone by then.
    nextFrameSlot()(_item.data(), [self] {
        if (!self.isNull())
            self->_close();
    });
}

void BackGuardController::_close()
{
    // Without an attached navigator, the registry's Navigator is used; with neither, closing does
    // nothing.
    Navigator *navigator = _navigator.isNull() ? DependencyRegistry::instance().find<Navigator>() : _navigator.data();
    if (navigator == nullptr)
        return;
    // A known entry is closed directly; otherwise the navigator just goes back.
    if (_entryId)
        navigator->closeEntry(*_entryId);
    else
        navigator->navBack();
}

void BackGuardController::_setGuardRunning(bool running)
{
    if (_guardRunning == running)
        return;
    _guardRunning = running;
    emit guardRunningChanged();
}

#include "moc_back_guard_controller.cpp"
