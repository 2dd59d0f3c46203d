#pragma once

// BackGuardController: the decisions of CommonAppBar's back handling.
//
// The back arrow runs, by preference: the guard sequence when a back guard is
// given; the back action when given (backActionRequested); otherwise it closes
// the page. A back request pops the page directly when leaving was approved,
// or when there is neither a back lock nor a back guard; otherwise it is
// refused and, unless the back lock is set, the guard sequence runs.
//
// Guard sequence: one run at a time; the guard's answer true approves leaving
// for the rest of the page's life and closes the page after the next frame
// (when the page is still there); any other answer keeps the page. A guard
// that throws clears the running flag and its exception passes on.

#include "routes/navigator.h"
#include "widgets/chrome/async_action.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>
#include <optional>

class BackGuardController : public QObject, public RouteBackHandler {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AsyncAction *backGuard READ backGuard WRITE setBackGuard NOTIFY backGuardChanged)
    Q_PROPERTY(bool backLock READ backLock WRITE setBackLock NOTIFY backLockChanged)
    Q_PROPERTY(bool hasBackAction READ hasBackAction WRITE setHasBackAction NOTIFY hasBackActionChanged)
    Q_PROPERTY(bool leaveApproved READ leaveApproved NOTIFY leaveApprovedChanged)
    Q_PROPERTY(bool guardRunning READ guardRunning NOTIFY guardRunningChanged)

public:
    // Runs `callback` after the next frame of `item`'s window.
    using NextFrame = std::function<void(QQuickItem *item, std::function<void()> callback)>;

    explicit BackGuardController(QObject *parent = nullptr);
    ~BackGuardController() override;

    AsyncAction *backGuard() const { return _guard; }
    void setBackGuard(AsyncAction *guard);
    bool backLock() const { return _backLock; }
    void setBackLock(bool lock);
    bool hasBackAction() const { return _hasBackAction; }
    void setHasBackAction(bool has);
    bool leaveApproved() const { return _leaveApproved; }
    bool guardRunning() const { return _guardRunning; }

    // Takes the page that `item` belongs to and receives its back requests.
    Q_INVOKABLE void attach(QQuickItem *item);
    void attachToEntry(quint64 entryId, Navigator *navigator);
    Q_INVOKABLE void arrowTapped();

    bool allowsPop() const override;
    void onPopRefused() override;

    QCoro::Task<> runGuard();

    // Sets how "after the next frame" is reached; gives the previous way.
    static NextFrame setNextFrame(NextFrame nextFrame);

signals:
    void backGuardChanged();
    void backLockChanged();
    void hasBackActionChanged();
    void leaveApprovedChanged();
    void guardRunningChanged();
    void backActionRequested();

private:
    void _startGuard();
    void _close();
    void _setGuardRunning(bool running);

    QPointer<AsyncAction> _guard;
    bool _backLock = false;
    bool _hasBackAction = false;
    bool _leaveApproved = false;
    bool _guardRunning = false;
    QPointer<QQuickItem> _item;
    QPointer<Navigator> _navigator;
    std::optional<quint64> _entryId;
};
