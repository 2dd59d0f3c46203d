#include "view_controller.h"

#include "app_entry.h"
#include "engine.h"

#include <QLibrary>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace vrel::engine {

ViewController::ViewController(int width, int height, const EngineProject &project)
{
    auto library = std::make_unique<QLibrary>(project.applicationLibraryPath());
    if (!library->load()) {
        _error = library->errorString();
        return;
    }
    auto entry = reinterpret_cast<VrelAppEntryPoint>(library->resolve(kAppEntrySymbol));
    if (entry == nullptr) {
        _error = QStringLiteral("%1: no entry point %2")
                     .arg(project.applicationLibraryPath(), QString::fromLatin1(kAppEntrySymbol));
        return;
    }
    _library = std::move(library);
    _view = std::make_unique<QQuickItem>();
    _view->setSize(QSizeF(width, height));
    _engine = std::make_unique<Engine>(project, _view.get());

    // The library starts on the next turn of the event loop, once the program
    // has attached the view and set up its channels.
    QTimer::singleShot(0, _engine.get(), [engine = _engine.get(), entry] {
        const auto &arguments = engine->project().entrypointArguments();
        std::vector<const char *> argv;
        argv.reserve(arguments.size() + 1);
        for (const auto &arg : arguments)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        entry(engine, static_cast<int>(arguments.size()), argv.data());
    });
}

ViewController::~ViewController()
{
    // The application's items go first, then the engine that created them.
    _view.reset();
    _engine.reset();
}

void ViewController::forceRedraw()
{
    if (_view && _view->window() != nullptr)
        _view->window()->update();
}

} // namespace vrel::engine
