#include "desktop/window_facility.h"

#include "core/seams/platform.h"
#include "vrel_async/completion.h"

#include <QEvent>
#include <QQuickWindow>

#include <algorithm>

void WindowFacility::addListener(std::shared_ptr<WindowListener> listener)
{
    if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
        _listeners.push_back(std::move(listener));
}

void WindowFacility::removeListener(const std::shared_ptr<WindowListener> &listener)
{
    _listeners.erase(std::remove(_listeners.begin(), _listeners.end(), listener), _listeners.end());
}

void WindowFacility::notifyCloseRequested()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Copy: a listener may remove itself.
            const auto listeners = _listeners;
            for (const auto &listener : listeners)
                listener->onWindowClose();
        },
        Qt::QueuedConnection);
}

QuickWindowFacility::QuickWindowFacility() : _ready(vrel::async::Completion<void>::create()) {}

QuickWindowFacility::~QuickWindowFacility()
{
    if (_window)
        _window->removeEventFilter(this);
}

void QuickWindowFacility::attach(QQuickWindow *window)
{
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    if (_window) {
        _window->installEventFilter(this);
        _ready->complete();
    }
}

QCoro::Task<> QuickWindowFacility::waitUntilReadyToShow()
{
    auto ready = _ready;
    co_await ready->wait();
}

void QuickWindowFacility::setTitleBarHidden()
{
    if (_window)
        _window->setFlags(_window->flags() | Qt::FramelessWindowHint);
}

bool QuickWindowFacility::isFullScreen() const
{
    return _window && (_window->windowStates() & Qt::WindowFullScreen);
}

void QuickWindowFacility::leaveFullScreen()
{
    if (_window)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowFullScreen);
}

bool QuickWindowFacility::isMaximized() const
{
    return _window && (_window->windowStates() & Qt::WindowMaximized);
}

void QuickWindowFacility::unmaximize()
{
    if (_window)
        _window->setWindowStates(_window->windowStates() & ~Qt::WindowMaximized);
}

bool QuickWindowFacility::isMinimized() const
{
    return _window && (_window->windowStates() & Qt::WindowMinimized);
}

void QuickWindowFacility::restore()
{
    if (!_window)
        return;
    _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    if (_window->isVisible())
        _window->requestActivate();
}

void QuickWindowFacility::minimize()
{
    if (_window)
        _window->showMinimized();
}

QSize QuickWindowFacility::size() const
{
    return _window ? _window->size() : QSize();
}

void QuickWindowFacility::setSize(const QSize &size)
{
    if (_window)
        _window->resize(size);
}

void QuickWindowFacility::setPosition(const QPoint &position)
{
    if (_window)
        _window->setPosition(position);
}

void QuickWindowFacility::setMinimumSize(const QSize &size)
{
    if (_window)
        _window->setMinimumSize(size);
}

void QuickWindowFacility::setMaximumSize(const QSize &size)
{
    if (_window)
        _window->setMaximumSize(size);
}

void QuickWindowFacility::setSkipTaskbar(bool skip)
{
    if (!_window)
        return;
    // A tool window has no taskbar entry; a plain top-level window has one.
    const Qt::WindowFlags others = _window->flags() & ~Qt::WindowType_Mask;
    _window->setFlags(others | (skip ? Qt::Tool : Qt::Window));
}

void QuickWindowFacility::setTitle(const QString &title)
{
    if (_window)
        _window->setTitle(title);
}

void QuickWindowFacility::setIcon(const QIcon &icon)
{
    if (!_window)
        return;
    // The system's copy of the icon is rendered once the window has drawn.
    QQuickWindow *window = _window;
    runAfterNextFrame(window, [window, icon] { window->setIcon(icon); });
}

void QuickWindowFacility::show()
{
    if (!_window)
        return;
    // The state a hidden window keeps is the one it is mapped in again.
    _window->setWindowStates(_window->windowStates() & ~Qt::WindowMinimized);
    _window->show();
}

void QuickWindowFacility::hide()
{
    if (_window)
        _window->hide();
}

void QuickWindowFacility::focus()
{
    if (!_window)
        return;
    _window->raise();
    _window->requestActivate();
}

bool QuickWindowFacility::isVisible() const
{
    return _window && _window->isVisible();
}

void QuickWindowFacility::startDragging()
{
    if (_window)
        _window->startSystemMove();
}

void QuickWindowFacility::close()
{
    if (_window)
        _window->close();
}

void QuickWindowFacility::destroy()
{
    setPreventClose(false);
    if (!_window)
        return;
    // On the next turn: the caller (a dialog button, a tray menu item) is off
    // the stack before the program takes the window and the engine down.
    QPointer<QQuickWindow> window = _window;
    QMetaObject::invokeMethod(
        window.data(),
        [window] {
            if (window)
                window->close();
        },
        Qt::QueuedConnection);
}

bool QuickWindowFacility::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the window is being destroyed it still sends
    // events (hide, expose), and comparing it as a QQuickWindow then would
    // look at an object that is only a QWindow any more.
    if (event->type() == QEvent::Close && watched == _window && isPreventClose()) {
        // Refused: the window stays, and the listeners decide what happens.
        event->ignore();
        notifyCloseRequested();
    }
    return WindowFacility::eventFilter(watched, event);
}

#include "moc_window_facility.cpp"
