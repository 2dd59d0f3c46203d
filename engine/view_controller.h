#pragma once

#include "engine_project.h"

#include <QString>

#include <memory>

class QLibrary;
class QQuickItem;

namespace vrel::engine {

class Engine;

// Loads the application library of a project, creates the engine and the view
// item, and runs the library's entry point on the next turn of the event loop.
// engine() and view() are null when the library or its entry point is missing.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject &project);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    Engine *engine() const { return _engine.get(); }
    QQuickItem *view() const { return _view.get(); }
    const QString &errorString() const { return _error; }

    // Asks the window to draw a new frame.
    void forceRedraw();

private:
    std::unique_ptr<QLibrary> _library;
    std::unique_ptr<QQuickItem> _view;
    std::unique_ptr<Engine> _engine;
    QString _error;
};

} // namespace vrel::engine
