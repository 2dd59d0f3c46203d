#include "widgets/media/picture_zoom.h"

#include <QtMath>

#include <algorithm>

namespace {

// The box's corner on one axis: at most 0 (its near edge at or before the
// viewport's) and at least the viewport's length minus its own (its far edge
// at or after the viewport's).
qreal covering(qreal origin, qreal viewport, qreal box)
{
    return std::clamp(origin, std::min<qreal>(0, viewport - box), 0.0);
}

qreal limited(qreal zoom)
{
    // Rounding may leave a zoom back from the limit a hair beside it.
    if (zoom <= PictureZoom::kMinZoom || qFuzzyCompare(zoom, PictureZoom::kMinZoom))
        return PictureZoom::kMinZoom;
    if (zoom >= PictureZoom::kMaxZoom || qFuzzyCompare(zoom, PictureZoom::kMaxZoom))
        return PictureZoom::kMaxZoom;
    return zoom;
}

} // namespace

void PictureZoom::setViewportSize(const QSizeF &size)
{
    if (size == _viewport)
        return;
    _viewport = size;
    _origin = QPointF(covering(_origin.x(), size.width(), width()), covering(_origin.y(), size.height(), height()));
    emit changed();
}

void PictureZoom::turnWheel(qreal angle, QPointF at)
{
    if (angle == 0)
        return;
    zoomAbout(_zoom * qPow(kNotchZoom, angle / 120), at);
}

void PictureZoom::zoomAbout(qreal zoom, QPointF at)
{
    const qreal next = limited(zoom);
    // The point of the picture under `at` stays there.
    _place(next, at - (at - _origin) * (next / _zoom));
}

void PictureZoom::beginPinch(QPointF centre)
{
    _startZoom = _zoom;
    _startOrigin = _origin;
    _startCentre = centre;
}

void PictureZoom::pinch(qreal scale, QPointF centre)
{
    // The point that was under the fingers' centre follows it.
    const qreal next = limited(_startZoom * scale);
    _place(next, centre - (_startCentre - _startOrigin) * (next / _startZoom));
}

void PictureZoom::beginDrag()
{
    _startOrigin = _origin;
}

void PictureZoom::drag(qreal dx, qreal dy)
{
    _place(_zoom, _startOrigin + QPointF(dx, dy));
}

void PictureZoom::_place(qreal zoom, QPointF origin)
{
    const QPointF placed(covering(origin.x(), _viewport.width(), _viewport.width() * zoom),
                         covering(origin.y(), _viewport.height(), _viewport.height() * zoom));
    if (zoom == _zoom && placed == _origin)
        return;
    _zoom = zoom;
    _origin = placed;
    emit changed();
}

#include "moc_picture_zoom.cpp"
