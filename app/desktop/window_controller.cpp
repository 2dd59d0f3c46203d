/*
 * Registers WindowController in the dependency registry on demand and routes the title bar's QML
 * calls to the window facility, fetched on each call. QML's singleton is the registry's
 * DesktopWindow, which is kept in C++ ownership so the QML engine never deletes it.
 */
#include "desktop/window_controller.h"

#include "core/dependency_registry.h"
#include "desktop/window_facility.h"

void WindowController::ensureRegistered()
{
    DependencyRegistry &registry = DependencyRegistry::instance();
    // Checked first, so repeated frameReady calls register only once.
    if (!registry.isRegistered<WindowController>())
        registry.put<WindowController>([] { return new WindowController(); });
}

DesktopWindow::DesktopWindow(std::function<WindowFacility &()> window, QObject *parent)
    : QObject(parent), _window(std::move(window))
{
}

DesktopWindow *DesktopWindow::create(QQmlEngine *, QJSEngine *)
{
    DesktopWindow *window = &DependencyRegistry::instance().required<DesktopWindow>();
    QJSEngine::setObjectOwnership(window, QJSEngine::CppOwnership);
    return window;
}

void DesktopWindow::frameReady()
{
    WindowController::ensureRegistered();
}

void DesktopWindow::startDragging()
{
    _window().startDragging();
}

void DesktopWindow::minimizeOrRestore()
{
    WindowFacility &window = _window();
    if (window.isMinimized())
        window.restore();
    else
        window.minimize();
}

void DesktopWindow::requestClose()
{
    _window().close();
}

#include "moc_window_controller.cpp"
