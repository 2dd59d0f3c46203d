#pragma once

// The desktop window's start-up: the 375×812 design size capped to the work
// area of the display under the cursor (the primary display when no display
// holds it), that size also the maximum, a minimum of 370×807 or the capped
// size where smaller, centred on that display, in the taskbar, without the
// system title bar, titled "Vrel加速器" with the app icon, closing intercepted.
// After the first frame the window becomes 374×811, capped the same way. The
// start-up reaches it as the registry's WindowSetup.

#include "core/seams/platform.h"
#include "desktop/display_source.h"

#include <QCoroTask>
#include <QSize>

#include <functional>
#include <memory>

class WindowFacility;
class WindowListener;

class DesktopWindowSetup final : public WindowSetup {
public:
    static constexpr const char *kTitle = "Vrel加速器";
    // The window's icon: the app icon built into the library.
    static constexpr const char *kIconAsset = "assets/images/app_icon.webp";

    // The facility and the listener are looked up when needed (the process-wide
    // ones unless given).
    DesktopWindowSetup(std::shared_ptr<DisplaySource> displays, std::function<WindowFacility &()> window,
                       std::function<std::shared_ptr<WindowListener>()> listener);

    // `wanted` capped to the work area of the display under the cursor. When
    // the displays cannot be read: the error line and `wanted` unchanged.
    QCoro::Task<QSize> resolveDesktopWindowSize(QSize wanted);

    // Registers the WindowController, waits for the window, resolves the size
    // and starts the window sequence without waiting for it.
    QCoro::Task<> setUpDesktopWindowSetting() override;

    // The window sequence with the given size and limits.
    QCoro::Task<> runWindowSequence(QSize size, QSize minimum, QSize maximum);

    // After the first frame: the preferred size, capped, set as the window size.
    QCoro::Task<> resizeDesktopWindow(QSize preferred) override;

private:
    std::shared_ptr<DisplaySource> _displays;
    std::function<WindowFacility &()> _window;
    std::function<std::shared_ptr<WindowListener>()> _listener;
};
