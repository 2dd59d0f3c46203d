#include "core_exit_watch.h"

#include "platform/child_exit.h"

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

namespace proxy_plugin {

CoreExitWatch::CoreExitWatch(int64_t processId, QObject *parent) : QObject(parent), _processId(processId)
{
    bool alreadyEnded = false;
    _handle = vrel::platform::OpenChildExitHandle(processId, &alreadyEnded);
    if (_handle == -1) {
        // Gone between its start and now: told once the caller has connected.
        if (alreadyEnded)
            QMetaObject::invokeMethod(this, &CoreExitWatch::_end, Qt::QueuedConnection);
        return;
    }
#ifdef _WIN32
    _notifier = new QWinEventNotifier(reinterpret_cast<HANDLE>(_handle), this);
    connect(_notifier, &QWinEventNotifier::activated, this, &CoreExitWatch::_end);
#else
    _notifier = new QSocketNotifier(static_cast<qintptr>(_handle), QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &CoreExitWatch::_end);
#endif
}

CoreExitWatch::~CoreExitWatch()
{
    // The notifier lets go of the handle before it is closed.
    delete _notifier;
    vrel::platform::CloseChildExitHandle(_handle);
}

void CoreExitWatch::_end()
{
    if (_told)
        return;
    _told = true;
    // An ended process stays readable: one report is enough.
    if (_notifier != nullptr)
        _notifier->setEnabled(false);
    emit ended(_processId);
}

} // namespace proxy_plugin
