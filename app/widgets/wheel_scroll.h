#pragma once

// WheelScroll: the mouse wheel and the touchpad on a view that moves
// sideways. Declared inside the view (its target, the parent by default):
//  - a row or a pager (a Flickable or ListView that flicks only
//    horizontally): a vertical turn of the wheel is handed to the view as
//    the same turn sideways, so a wheel that turns down moves the row on as
//    a sideways turn would, with the view's own step, animation, snapping
//    and movement signals. A row at its end in that direction, or one that
//    fits, leaves the turn to what lies beneath (the page scrolls);
//  - a carousel (a PathView, which takes no wheel itself): each notch, or
//    each 120 pixels of a touchpad's movement (not its glide after the
//    fingers lift), goes one item on (down or left) or back (up or right),
//    while the carousel can be moved by hand.
// Sideways turns reach a row as they are. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QQuickItem>

class QWheelEvent;

class WheelScroll : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // Angle units of one notch of a wheel; a carousel also takes as many
    // pixels of a touchpad as one step.
    static constexpr int kStep = 120;

    explicit WheelScroll(QObject *parent = nullptr);
    ~WheelScroll() override;

    QQuickItem *target() const { return _target; }
    void setTarget(QQuickItem *target);

    void classBegin() override {}
    void componentComplete() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void targetChanged();

private:
    bool _turnSideways(QWheelEvent *wheel);
    bool _stepCarousel(QWheelEvent *wheel);
    bool _movesOnlySideways() const;

    QPointer<QQuickItem> _target;
    bool _explicitTarget = false;
    bool _forwarding = false;
    // What a carousel has been turned by since its last step.
    int _pending = 0;
};
