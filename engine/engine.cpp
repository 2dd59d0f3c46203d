/*
 * Hosts the QML engine and the view item, gives each plug-in name one registrar and exposes both
 * sides of the messenger. Frame callbacks follow the window's frameSwapped signal when the window
 * is exposed. Otherwise they follow the view's childrenChanged signal and zero-delay timers.
 */
#include "engine.h"

#include "messenger_hub.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace vrel::engine {

PluginRegistrar::PluginRegistrar(Engine *engine, std::string name) : _engine(engine), _name(std::move(name)) {}

BinaryMessenger *PluginRegistrar::messenger() const
{
    return _engine->messenger();
}

QQuickWindow *PluginRegistrar::window() const
{
    return _engine->window();
}

Engine::Engine(const EngineProject &project, QQuickItem *view)
    : _project(project), _qmlEngine(std::make_unique<QQmlEngine>()), _view(view), _hub(std::make_unique<MessengerHub>())
{
    _qmlEngine->addImportPath(_project.folder() + QStringLiteral("/qml"));
}

Engine::~Engine()
{
    // Both frame connections are cut first, so their lambdas cannot run while the members they use
    // are being destroyed.
    QObject::disconnect(_frameConnection);
    QObject::disconnect(_postFrameConnection);
}

BinaryMessenger *Engine::messenger() const
{
    return _hub->programSide();
}

BinaryMessenger *Engine::appMessenger() const
{
    return _hub->appSide();
}

QQuickWindow *Engine::window() const
{
    return _view.isNull() ? nullptr : _view->window();
}

PluginRegistrar *Engine::registrarForPlugin(const std::string &name)
{
    // operator[] inserts an empty slot for a new name; later calls with the same name return the
    // same registrar.
    auto &slot = _registrars[name];
    if (!slot)
        slot = std::make_unique<PluginRegistrar>(this, name);
    return slot.get();
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    // A callback still pending from an earlier call is replaced and never runs.
    _nextFrame = std::move(callback);
    QObject::disconnect(_frameConnection);
    if (QQuickWindow *w = window(); w != nullptr && w->isExposed()) {
        _frameConnection = connect(w, &QQuickWindow::frameSwapped, this, [this] {
            QObject::disconnect(_frameConnection);
            // The callback is cleared before it is called, so it may set the next one.
            if (auto cb = std::exchange(_nextFrame, nullptr))
                cb();
        });
        w->update();
        return;
    }
    // Hidden: wait until the application has put content into the view.
    if (!_view.isNull())
        _frameConnection = connect(_view.data(), &QQuickItem::childrenChanged, this, &Engine::_checkFrameReady);
    // This covers a view that already holds content, when childrenChanged will not fire again.
    QTimer::singleShot(0, this, &Engine::_checkFrameReady);
}

void Engine::_checkFrameReady()
{
    // Returns while the view is still empty; the childrenChanged connection stays in place for a
    // later try.
    if (!_nextFrame || _view.isNull() || _view->childItems().isEmpty())
        return;
    QObject::disconnect(_frameConnection);
    // Let the content finish its first layout before the frame counts as ready.
    if (QQuickWindow *w = window())
        w->update();
    QTimer::singleShot(0, this, [this] {
        if (auto cb = std::exchange(_nextFrame, nullptr))
            cb();
    });
}

void Engine::addPostFrameCallback(std::function<void()> callback)
{
    _postFrame.push_back(std::move(callback));
    // One connection serves the whole batch, so later callbacks just join it.
    if (_postFrameConnection)
        return;
    QQuickWindow *w = window();
    // With no window, the callback stays queued until a later call finds one.
    if (w == nullptr)
        return;
    _postFrameConnection = connect(w, &QQuickWindow::frameSwapped, this, [this] {
        if (_view.isNull() || _view->childItems().isEmpty())
            return;
        QObject::disconnect(_postFrameConnection);
        _postFrameConnection = {};
        // The list is swapped out first, so callbacks queued from inside one land in a fresh batch
        // for a later frame.
        auto callbacks = std::exchange(_postFrame, {});
        for (auto &cb : callbacks)
            cb();
    });
    w->update();
}

void Engine::reloadSystemFonts()
{
    // Qt picks up newly installed fonts on its own; a font change only needs a
    // fresh layout of the text.
    if (QQuickWindow *w = window())
        w->update();
}

} // namespace vrel::engine
