#pragma once

// PictureZoom: the zoom and the pan of a picture viewer. The picture is drawn
// whole (fitted) in a box of the viewport's size; zooming grows the box from
// 1 to 4 times that size, and the box always covers the viewport, so that a
// zoomed picture never leaves a gap the picture does not have at its fitted
// size. A turn of the wheel and a pinch zoom about the pointer (the point of
// the picture under it stays under it); zooming out stops at the fitted size,
// where the box fills the viewport exactly. A drag moves the zoomed box.
// The view declares one and lays the picture out at `x`, `y`, `width` and
// `height`, in the viewport's terms.

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QSizeF>

class PictureZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF viewportSize READ viewportSize WRITE setViewportSize NOTIFY changed)
    Q_PROPERTY(qreal zoom READ zoom NOTIFY changed)
    Q_PROPERTY(qreal x READ x NOTIFY changed)
    Q_PROPERTY(qreal y READ y NOTIFY changed)
    Q_PROPERTY(qreal width READ width NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)

public:
    static constexpr qreal kMinZoom = 1;
    static constexpr qreal kMaxZoom = 4;
    // The zoom of one notch of the wheel (120 of its angle).
    static constexpr qreal kNotchZoom = 1.1;

    using QObject::QObject;

    QSizeF viewportSize() const { return _viewport; }
    void setViewportSize(const QSizeF &size);
    qreal zoom() const { return _zoom; }
    qreal x() const { return _origin.x(); }
    qreal y() const { return _origin.y(); }
    qreal width() const { return _viewport.width() * _zoom; }
    qreal height() const { return _viewport.height() * _zoom; }

    // A turn of the wheel by `angle` (120 a notch; up zooms in) at `at`.
    Q_INVOKABLE void turnWheel(qreal angle, QPointF at);
    // Zooms to `zoom` (kept within the limits) about `at`.
    Q_INVOKABLE void zoomAbout(qreal zoom, QPointF at);
    // A pinch that began with its fingers' centre at `centre`, then scaled
    // by `scale` since with its centre now at `centre`.
    Q_INVOKABLE void beginPinch(QPointF centre);
    Q_INVOKABLE void pinch(qreal scale, QPointF centre);
    // A drag that began now, then moved by (dx, dy) since.
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void drag(qreal dx, qreal dy);

signals:
    void changed();

private:
    // Puts the box at `origin` with `zoom`, moved as little as it takes to
    // cover the viewport.
    void _place(qreal zoom, QPointF origin);

    QSizeF _viewport;
    qreal _zoom = kMinZoom;
    // The box's top left corner in the viewport (never right or below its own).
    QPointF _origin;
    qreal _startZoom = kMinZoom;
    QPointF _startOrigin;
    QPointF _startCentre;
};
