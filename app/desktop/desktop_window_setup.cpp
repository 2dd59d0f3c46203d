/*
 * Sizes, places and shows the desktop window. setUpDesktopWindowSetting waits for the window, caps
 * the size to the display geometry, derives the minimum and starts runWindowSequence detached. The
 * sequence leaves full-screen, maximised or minimised states and applies size, centring, limits,
 * title and icon. It then shows the window, adds the listener and intercepts closing.
 * resizeDesktopWindow reuses the same capping.
 */
#include "desktop/desktop_window_setup.h"

#include "desktop/file_icon_engine.h"
#include "desktop/window_controller.h"
#include "desktop/window_facility.h"
#include "utils/asset_utils.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

DesktopWindowSetup::DesktopWindowSetup(std::shared_ptr<DisplaySource> displays,
                                       std::function<WindowFacility &()> window,
                                       std::function<std::shared_ptr<WindowListener>()> listener)
    : _displays(std::move(displays)), _window(std::move(window)), _listener(std::move(listener))
{
}

QCoro::Task<QSize> DesktopWindowSetup::resolveDesktopWindowSize(QSize wanted)
{
    try {
        // Any throw from the display source is caught below and the uncapped size is returned, so
        // a failed read never blocks start-up. Example: 375×812 on a 1920×780 work area gives
        // 375×780.
        const QPoint cursor = _displays->cursorPosition();
        const DisplayInfo primary = _displays->primaryDisplay();
        const std::vector<DisplayInfo> displays = _displays->allDisplays();
        co_return WindowGeometry::capToDisplay(wanted, WindowGeometry::displayUnderCursor(cursor, primary, displays));
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("读取 Windows 工作区失败: ") + vrel::async::describeError(e));
    }
    co_return wanted;
}

QCoro::Task<> DesktopWindowSetup::setUpDesktopWindowSetting()
{
    WindowController::ensureRegistered();
    co_await _window().waitUntilReadyToShow();
    const QSize size = co_await resolveDesktopWindowSize(WindowGeometry::kDesignSize);
    const QSize minimum = WindowGeometry::minimumFor(size);
    // The capped size is passed as both the size and the maximum, so the window cannot grow past
    // the design size or the work area.
    vrel::async::startDetached(runWindowSequence(size, minimum, size), [](std::exception_ptr e) {
        Log::e(QStringLiteral("[DesktopWindow] 窗口设置失败: ") + vrel::async::describeError(e));
    });
}

QCoro::Task<> DesktopWindowSetup::runWindowSequence(QSize size, QSize minimum, QSize maximum)
{
    WindowFacility &window = _window();
    // Awaited again because runWindowSequence is also a public entry that can be called directly.
    co_await window.waitUntilReadyToShow();
    window.setTitleBarHidden();
    // The window states are cleared before the size is set, so setSize acts on a normal window.
    if (window.isFullScreen())
        window.leaveFullScreen();
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.restore();
    window.setSize(size);
    // Centred on the display that holds the cursor, like the size.
    std::optional<QPoint> position;
    // Centring reads the displays anew. On failure the position is left unchanged, while the size
    // and the limits still apply.
    try {
        const DisplayInfo display = WindowGeometry::displayUnderCursor(
            _displays->cursorPosition(), _displays->primaryDisplay(), _displays->allDisplays());
        position = WindowGeometry::centredIn(size, display);
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("读取 Windows 工作区失败: ") + vrel::async::describeError(e));
    }
    if (position)
        window.setPosition(*position);
    window.setMinimumSize(minimum);
    window.setMaximumSize(maximum);
    window.setSkipTaskbar(false);
    window.setTitle(QString::fromUtf8(kTitle));
    // Read when the system first draws it, not in the first frame's way.
    window.setIcon(QIcon(new FileIconEngine(AssetUtils::assetFilePath(QString::fromLatin1(kIconAsset)))));
    window.show();
    window.focus();
    if (_listener)
        window.addListener(_listener());
    window.setPreventClose(true);
}

QCoro::Task<> DesktopWindowSetup::resizeDesktopWindow(QSize preferred)
{
    const QSize size = co_await resolveDesktopWindowSize(preferred);
    _window().setSize(size);
}
