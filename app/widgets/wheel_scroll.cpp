/*
 * Filters wheel events on one Quick item. On a PathView, wheel turns become index steps. On a
 * Flickable that can move only sideways, vertical turns are sent again as horizontal ones.
 * Everything else passes through. The target is either set from QML or taken from the parent item
 * at componentComplete, and the filter moves with it. _forwarding keeps the re-sent event from
 * being handled twice, and _pending adds up carousel deltas between steps.
 */
#include "widgets/wheel_scroll.h"

#include <QCoreApplication>
#include <QWheelEvent>

#include <cstdlib>

namespace {

// Flickable.flickableDirection's values.
constexpr int kAutoFlickDirection = 0x0;
constexpr int kHorizontalFlick = 0x1;
constexpr int kAutoFlickIfNeeded = 0xc;

} // namespace

WheelScroll::WheelScroll(QObject *parent) : QObject(parent) {}

WheelScroll::~WheelScroll()
{
    if (_target)
        _target->removeEventFilter(this);
}

void WheelScroll::setTarget(QQuickItem *target)
{
    // Set even when the target is unchanged, including null, so componentComplete never overrides
    // a target given in QML.
    _explicitTarget = true;
    if (target == _target)
        return;
    if (_target)
        _target->removeEventFilter(this);
    _target = target;
    // A partial turn on the old target must not step the new one.
    _pending = 0;
    if (_target)
        _target->installEventFilter(this);
    emit targetChanged();
}

void WheelScroll::componentComplete()
{
    if (_explicitTarget)
        return;
    if (auto *item = qobject_cast<QQuickItem *>(parent())) {
        setTarget(item);
        // Adopting the parent does not count as an explicit target.
        _explicitTarget = false;
    }
}

bool WheelScroll::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || watched != _target || _forwarding)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (_target->inherits("QQuickPathView"))
        return _stepCarousel(wheel);
    if (_target->inherits("QQuickFlickable") && _movesOnlySideways())
        return _turnSideways(wheel);
    return false;
}

bool WheelScroll::_movesOnlySideways() const
{
    const int direction = _target->property("flickableDirection").toInt();
    if (direction == kHorizontalFlick)
        return true;
    // The auto directions flick vertically only when the content is taller than the view. Any
    // other value can move vertically.
    if (direction != kAutoFlickDirection && direction != kAutoFlickIfNeeded)
        return false;
    return _target->property("contentHeight").toReal() <= _target->height();
}

bool WheelScroll::_turnSideways(QWheelEvent *wheel)
{
    const QPoint angle = wheel->angleDelta();
    const QPoint pixels = wheel->pixelDelta();
    // Some touchpads report only pixels; when angleDelta is null, the pixel delta decides the
    // dominant axis.
    const bool vertical =
        angle.isNull() ? std::abs(pixels.y()) > std::abs(pixels.x()) : std::abs(angle.y()) > std::abs(angle.x());
    if (!vertical)
        return false;
    // The vertical components become horizontal: an angleDelta of (0,-120) is sent as (-120,0),
    // with position, phase and device kept.
    QWheelEvent sideways(wheel->position(), wheel->globalPosition(), QPoint(pixels.y(), 0), QPoint(angle.y(), 0),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                         wheel->pointingDevice());
    sideways.setTimestamp(wheel->timestamp());
    _forwarding = true;
    QCoreApplication::sendEvent(_target, &sideways);
    _forwarding = false;
    // Unmoved (at its end, or it fits): the turn goes on to what lies beneath.
    wheel->setAccepted(sideways.isAccepted());
    return sideways.isAccepted();
}

bool WheelScroll::_stepCarousel(QWheelEvent *wheel)
{
    // A carousel that cannot be moved by hand, or has fewer than two items, leaves the wheel to
    // what lies beneath.
    if (!_target->property("interactive").toBool() || _target->property("count").toInt() < 2)
        return false;
    // A touchpad's gesture is the carousel's from its start to its end; the
    // glide after the fingers lift moves nothing.
    switch (wheel->phase()) {
    case Qt::ScrollBegin:
        _pending = 0;
        [[fallthrough]];
    case Qt::ScrollEnd:
    case Qt::ScrollMomentum:
        wheel->accept();
        return true;
    case Qt::NoScrollPhase:
    case Qt::ScrollUpdate:
        break;
    }
    const QPoint turn = wheel->angleDelta().isNull() ? wheel->pixelDelta() : wheel->angleDelta();
    // The larger axis counts: a turn of (30,-90) gives -90.
    const int delta = std::abs(turn.y()) >= std::abs(turn.x()) ? turn.y() : turn.x();
    if (delta == 0)
        return false;
    _pending += delta;
    // Touchpad updates of -50, -50 and -30 reach -130 on the third and step once. The leftover 10
    // is dropped, not carried.
    if (std::abs(_pending) >= kStep) {
        // Turning down (or left) brings the next item.
        const char *step = _pending < 0 ? "incrementCurrentIndex" : "decrementCurrentIndex";
        _pending = 0;
        QMetaObject::invokeMethod(_target, step);
    }
    wheel->accept();
    return true;
}

#include "moc_wheel_scroll.cpp"
