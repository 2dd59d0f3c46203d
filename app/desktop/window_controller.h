#pragma once

// WindowController: the window's entry in the dependency registry. It has no
// state of its own; the window set-up registers it, and the frame does when
// it is missing.
//
// DesktopWindow: what the app's own title bar does with the window (QML
// singleton): drag it, minimise or restore it, ask to close it. Each verb
// goes to the window facility it was given. The composition root holds the
// process's one, which QML gets as its singleton.

#include <QObject>
#include <QQmlEngine>

#include <functional>

class WindowFacility;

class WindowController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers one in the process-wide registry unless one is there.
    static void ensureRegistered();
};

class DesktopWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // `window` gives the facility at each verb.
    explicit DesktopWindow(std::function<WindowFacility &()> window, QObject *parent = nullptr);

    // The composition root's (QML's singleton).
    static DesktopWindow *create(QQmlEngine *, QJSEngine *);

    // The frame is there: the window's controller must be too.
    Q_INVOKABLE void frameReady();
    // From a mouse press on the title bar.
    Q_INVOKABLE void startDragging();
    // Restores a minimised window, else minimises it.
    Q_INVOKABLE void minimizeOrRestore();
    // The close button: a close request like the system's.
    Q_INVOKABLE void requestClose();

private:
    std::function<WindowFacility &()> _window;
};
