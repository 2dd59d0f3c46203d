#pragma once

// BoostStopwatch: the boost's connected-time count-up. Runs on the injectable
// clock; minuteChanged() each whole minute it has run (preset included). Main
// thread only.

#include <QObject>

#include <memory>
#include <optional>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class BoostStopwatch : public QObject {
    Q_OBJECT

public:
    explicit BoostStopwatch(QObject *parent = nullptr);
    ~BoostStopwatch() override;

    void start();
    void stop();
    // Back to zero (plus the preset); keeps running when it ran.
    void reset();
    void setPresetMs(qint64 ms);
    void clearPresetTime() { setPresetMs(0); }

    bool isRunning() const { return _startedAt.has_value(); }
    qint64 elapsedMs() const;
    int minutes() const { return int(elapsedMs() / 60'000); }

signals:
    void minuteChanged(int minutes);

private:
    void _armMinuteTimer();

    qint64 _presetMs = 0;
    qint64 _accumulatedMs = 0;
    std::optional<qint64> _startedAt;
    std::shared_ptr<vrel::async::TimerHandle> _minuteTimer;
};
