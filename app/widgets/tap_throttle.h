#pragma once

// TapThrottle: the decision behind VrelGestureDetector. Each instance keeps a
// stopwatch started at its creation and the time of the last accepted tap;
// accept() refuses a tap that comes at most 300 ms after the last accepted
// one. Separate instances (tap areas) do not throttle each other.

#include "vrel_async/clock.h"

#include <QObject>
#include <QQmlEngine>

#include <optional>

class TapThrottle : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr qint64 kIntervalMs = 300;

    explicit TapThrottle(QObject *parent = nullptr);

    // True when the tap is to run its action.
    Q_INVOKABLE bool accept();

private:
    qint64 _startedMs;
    std::optional<qint64> _lastAcceptedMs;
};
