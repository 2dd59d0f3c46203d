#include "desktop/window_controller.h"

#include "desktop/window_facility.h"
#include "core/dependency_registry.h"

void WindowController::ensureRegistered()
{
    DependencyRegistry &registry = DependencyRegistry::instance();
    if (!registry.isRegistered<WindowController>())
        registry.put<WindowController>([] { return new WindowController(); });
}

DesktopWindow &DesktopWindow::instance()
{
    static DesktopWindow *window = new DesktopWindow();
    return *window;
}

DesktopWindow *DesktopWindow::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&instance(), QJSEngine::CppOwnership);
    return &instance();
}

void DesktopWindow::frameReady()
{
    WindowController::ensureRegistered();
}

void DesktopWindow::startDragging()
{
    WindowFacility::instance().startDragging();
}

void DesktopWindow::minimizeOrRestore()
{
    WindowFacility &window = WindowFacility::instance();
    if (window.isMinimized())
        window.restore();
    else
        window.minimize();
}

void DesktopWindow::requestClose()
{
    WindowFacility::instance().close();
}
