#pragma once

// Display geometry as the desktop window set-up reads it: the cursor position,
// the primary display and all displays, each with its full size and its work
// area (the visible position and size, without panels and docks).
//
// DisplaySource::system() answers from QGuiApplication's screens and QCursor;
// tests give a list of their own.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct DisplayInfo {
    QString name;
    QSize size;
    // The work area; either may be unknown.
    std::optional<QPoint> visiblePosition;
    std::optional<QSize> visibleSize;
};

class DisplaySource {
public:
    virtual ~DisplaySource() = default;
    // Each may throw when the platform cannot answer.
    virtual QPoint cursorPosition() = 0;
    virtual DisplayInfo primaryDisplay() = 0;
    virtual std::vector<DisplayInfo> allDisplays() = 0;

    static std::shared_ptr<DisplaySource> system();
};

namespace WindowGeometry {

inline constexpr QSize kDesignSize{375, 812};
inline constexpr QSize kFirstFrameSize{374, 811};
inline constexpr QSize kMinimumSize{370, 807};

// The display's visible size, or its full size when none is known.
QSize areaSize(const DisplayInfo &display);
// The first display whose work area contains `cursor` (left and top edges
// included, right and bottom excluded; displays without a visible position
// are passed over), else `primary`.
DisplayInfo displayUnderCursor(const QPoint &cursor, const DisplayInfo &primary,
                               const std::vector<DisplayInfo> &displays);
// `wanted` with each side reduced to the display's area where that is smaller.
QSize capToDisplay(const QSize &wanted, const DisplayInfo &display);
// min(370, width) × min(807, height).
QSize minimumFor(const QSize &capped);
// The position that puts a window of `size` in the middle of the display's
// work area.
QPoint centredIn(const QSize &size, const DisplayInfo &display);

} // namespace WindowGeometry
