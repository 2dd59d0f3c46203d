#pragma once

// WindowFacility: what the library does with the program's main window: size
// and limits, position, title, title bar, taskbar entry, show, hide, focus,
// minimise and restore, dragging with the mouse, and close prevention.
//
// While close prevention is on, no close request (the system's, or close()
// from our own title bar) closes the window: each one goes to the window
// listeners instead. destroy() ends the window for good, past the prevention.
//
// QuickWindowFacility is the implementation over the program's QQuickWindow;
// the composition root holds the process's one and registers it as the
// WindowFacility; the parts that use it are handed it (a test registers its
// own, or hands its own). Main thread only.

#include <QCoroTask>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

#include <QQuickWindow>

namespace vrel::async {
template<typename T>
class Completion;
} // namespace vrel::async

class WindowListener {
public:
    virtual ~WindowListener() = default;
    // A close request arrived while close prevention is on.
    virtual void onWindowClose() = 0;
};

class WindowFacility : public QObject {
    Q_OBJECT
public:
    ~WindowFacility() override = default;

    // Completes once there is a window to set up.
    virtual QCoro::Task<> waitUntilReadyToShow() = 0;

    // No system title bar; the app draws its own.
    virtual void setTitleBarHidden() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void leaveFullScreen() = 0;
    virtual bool isMaximized() const = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void restore() = 0;
    virtual void minimize() = 0;
    virtual QSize size() const = 0;
    virtual void setSize(const QSize &size) = 0;
    virtual void setPosition(const QPoint &position) = 0;
    virtual void setMinimumSize(const QSize &size) = 0;
    virtual void setMaximumSize(const QSize &size) = 0;
    virtual void setSkipTaskbar(bool skip) = 0;
    virtual void setTitle(const QString &title) = 0;
    // The program's icon on the window (the taskbar and the window switcher
    // show it).
    virtual void setIcon(const QIcon &icon) = 0;
    // Shows the window in view: a window minimised before it was hidden comes
    // back restored.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual bool isVisible() const = 0;
    // Moves the window with the mouse from the press under way.
    virtual void startDragging() = 0;
    // A close request, as the system's close button makes one.
    virtual void close() = 0;
    // Ends the window (and with it the program's run), close prevention or not.
    virtual void destroy() = 0;

    void setPreventClose(bool prevent) { _preventClose = prevent; }
    bool isPreventClose() const { return _preventClose; }

    void addListener(std::shared_ptr<WindowListener> listener);
    void removeListener(const std::shared_ptr<WindowListener> &listener);

protected:
    // Hands a close request to the listeners on the next turn of the event loop.
    void notifyCloseRequested();

private:
    bool _preventClose = false;
    std::vector<std::shared_ptr<WindowListener>> _listeners;
};

class QuickWindowFacility : public WindowFacility {
    Q_OBJECT
public:
    QuickWindowFacility();
    ~QuickWindowFacility() override;

    // The window the facility works on (the program's, from the engine).
    void attach(QQuickWindow *window);
    QQuickWindow *window() const { return _window; }

    QCoro::Task<> waitUntilReadyToShow() override;
    void setTitleBarHidden() override;
    bool isFullScreen() const override;
    void leaveFullScreen() override;
    bool isMaximized() const override;
    void unmaximize() override;
    bool isMinimized() const override;
    void restore() override;
    void minimize() override;
    QSize size() const override;
    void setSize(const QSize &size) override;
    void setPosition(const QPoint &position) override;
    void setMinimumSize(const QSize &size) override;
    void setMaximumSize(const QSize &size) override;
    void setSkipTaskbar(bool skip) override;
    void setTitle(const QString &title) override;
    void setIcon(const QIcon &icon) override;
    void show() override;
    void hide() override;
    void focus() override;
    bool isVisible() const override;
    void startDragging() override;
    void close() override;
    void destroy() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> _window;
    std::shared_ptr<vrel::async::Completion<void>> _ready;
};
