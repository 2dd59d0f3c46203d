#pragma once

// PhoneCodeCountdown: the 60 s resend countdown of the phone screens' code
// button, on the injectable clock. start() runs it from 60 with the label
// unchanged ("获取验证码") for the first second; tick n (1..59) shows the
// seconds left followed by "s" ("59s".."1s"); tick 60 ends it, the label
// reads "获取验证码" again and finished() follows. start() while it runs
// starts it over; cancel() stops it where it is. Main thread only.

#include "vrel_async/clock.h"

#include <QObject>
#include <QString>

#include <memory>

class PhoneCodeCountdown : public QObject {
    Q_OBJECT

public:
    static constexpr int kTicks = 60;
    static inline const QString kIdleLabel = QStringLiteral("获取验证码");

    explicit PhoneCodeCountdown(QObject *parent = nullptr);
    ~PhoneCodeCountdown() override;

    void start();
    void cancel();

    bool isRunning() const { return _running; }
    int seconds() const { return _seconds; }
    QString label() const { return _label; }

signals:
    void changed();
    void finished();

private:
    void _tick();
    void _stopTimer();

    bool _running = false;
    int _seconds = kTicks;
    int _ticks = 0;
    QString _label = kIdleLabel;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};
