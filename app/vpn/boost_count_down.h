#pragma once

// BoostCountDown: the free-trial count-down. Holds a preset number of seconds;
// while running it counts down one second at a time on the injectable clock,
// emits secondsChanged() with each new value and stops by itself after it
// emitted 0. Main thread only.

#include <QObject>

#include <memory>

namespace vrel::async {
class TimerHandle;
} // namespace vrel::async

class BoostCountDown : public QObject {
    Q_OBJECT

public:
    explicit BoostCountDown(QObject *parent = nullptr);
    ~BoostCountDown() override;

    // Sets the seconds to count down from (the current value, too).
    void setPresetSeconds(int seconds);
    void clearPresetTime();

    void start();
    void stop();

    bool isRunning() const { return _timer != nullptr; }
    int seconds() const { return _seconds; }
    int presetSeconds() const { return _presetSeconds; }

signals:
    void secondsChanged(int seconds);
    void runningChanged(bool running);

private:
    void _tick();

    int _presetSeconds = 0;
    int _seconds = 0;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};
