#pragma once

#include "binary_messenger.h"
#include "engine_project.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QQmlEngine;
class QQuickWindow;

namespace vrel::engine {

class Engine;
class MessengerHub;

// What a plug-in registers itself with: its name, the program side of the
// messenger and the window that hosts the view.
class PluginRegistrar {
public:
    PluginRegistrar(Engine *engine, std::string name);

    const std::string &name() const { return _name; }
    BinaryMessenger *messenger() const;
    QQuickWindow *window() const;
    Engine *engine() const { return _engine; }

private:
    Engine *_engine;
    std::string _name;
};

// The running UI engine: the QML engine, the view item the application library
// fills, both sides of the messenger and the frame callbacks.
class Engine : public QObject {
    Q_OBJECT
public:
    Engine(const EngineProject &project, QQuickItem *view);
    ~Engine() override;

    const EngineProject &project() const { return _project; }

    // The program's side of the messenger.
    BinaryMessenger *messenger() const;
    // The application library's side of the messenger.
    BinaryMessenger *appMessenger() const;

    QQmlEngine *qmlEngine() const { return _qmlEngine.get(); }
    // The item the application library puts its root item into.
    QQuickItem *view() const { return _view; }
    // The window the view is attached to (null until it is attached).
    QQuickWindow *window() const;

    PluginRegistrar *registrarForPlugin(const std::string &name);
    bool hasPlugin(const std::string &name) const { return _registrars.count(name) != 0; }

    // Runs once when the next frame is ready. A hidden window draws no frames, so
    // while the window is not shown "ready" means that the view holds the
    // application's content and that content has been laid out.
    void setNextFrameCallback(std::function<void()> callback);
    // Runs every callback queued with addPostFrameCallback after the next
    // frame the window swaps with the application's content in the view; a
    // frame of the bare window before that does not count.
    void addPostFrameCallback(std::function<void()> callback);

    void reloadSystemFonts();

private:
    void _checkFrameReady();

    EngineProject _project;
    std::unique_ptr<QQmlEngine> _qmlEngine;
    QPointer<QQuickItem> _view;
    std::unique_ptr<MessengerHub> _hub;
    std::map<std::string, std::unique_ptr<PluginRegistrar>> _registrars;
    std::function<void()> _nextFrame;
    std::vector<std::function<void()>> _postFrame;
    QMetaObject::Connection _frameConnection;
    QMetaObject::Connection _postFrameConnection;
};

} // namespace vrel::engine
