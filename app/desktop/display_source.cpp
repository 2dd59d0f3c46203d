/*
 * Supplies display geometry from Qt and the helpers the window set-up applies to it.
 * SystemDisplays reads QGuiApplication's screens and QCursor and converts each screen into a
 * DisplayInfo. The WindowGeometry functions then pick the display under the cursor, cap a size to
 * its work area, derive the minimum and compute a centred position.
 */
#include "desktop/display_source.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <stdexcept>

namespace {

DisplayInfo infoOf(const QScreen *screen)
{
    DisplayInfo info;
    info.name = screen->name();
    info.size = screen->geometry().size();
    const QRect available = screen->availableGeometry();
    // An invalid available geometry leaves the work area unknown. areaSize then falls back to the
    // full size, and centring falls back to the origin 0,0.
    if (available.isValid()) {
        info.visiblePosition = available.topLeft();
        info.visibleSize = available.size();
    }
    return info;
}

class SystemDisplays : public DisplaySource {
public:
    QPoint cursorPosition() override { return QCursor::pos(); }

    DisplayInfo primaryDisplay() override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // With no primary screen this throws, and the set-up catches it and keeps the wanted size.
        if (screen == nullptr)
            throw std::runtime_error("no primary display");
        return infoOf(screen);
    }

    std::vector<DisplayInfo> allDisplays() override
    {
        std::vector<DisplayInfo> displays;
        for (const QScreen *screen : QGuiApplication::screens())
            displays.push_back(infoOf(screen));
        return displays;
    }
};

} // namespace

std::shared_ptr<DisplaySource> DisplaySource::system()
{
    return std::make_shared<SystemDisplays>();
}

namespace WindowGeometry {

QSize areaSize(const DisplayInfo &display)
{
    return display.visibleSize.value_or(display.size);
}

DisplayInfo displayUnderCursor(const QPoint &cursor, const DisplayInfo &primary,
                               const std::vector<DisplayInfo> &displays)
{
    for (const DisplayInfo &display : displays) {
        if (!display.visiblePosition)
            continue;
        const QPoint origin = *display.visiblePosition;
        const QSize area = areaSize(display);
        // Half-open test: a cursor at x = origin + width belongs to the display on the right, not
        // this one.
        if (cursor.x() >= origin.x() && cursor.x() < origin.x() + area.width() && cursor.y() >= origin.y() &&
            cursor.y() < origin.y() + area.height())
            return display;
    }
    return primary;
}

QSize capToDisplay(const QSize &wanted, const DisplayInfo &display)
{
    const QSize area = areaSize(display);
    return QSize(std::min(wanted.width(), area.width()), std::min(wanted.height(), area.height()));
}

QSize minimumFor(const QSize &capped)
{
    return QSize(std::min(kMinimumSize.width(), capped.width()), std::min(kMinimumSize.height(), capped.height()));
}

QPoint centredIn(const QSize &size, const DisplayInfo &display)
{
    const QPoint origin = display.visiblePosition.value_or(QPoint(0, 0));
    const QSize area = areaSize(display);
    // Integer division rounds toward zero. For example, 375×780 in a 1920×1040 area at 0,0 gives
    // 772,130.
    return QPoint(origin.x() + (area.width() - size.width()) / 2, origin.y() + (area.height() - size.height()) / 2);
}

} // namespace WindowGeometry
