#pragma once

// PhoneCodeCountdown: the 60 s resend countdown of an SMS code button (the
// phone screens' and the login's), on the injectable clock. start() runs it
// from 60; tick n (1..59) shows the seconds left, 60 - n, in the label; tick
// 60 ends it, the label reads "获取验证码" again and finished() follows. How
// the seconds read is the style's:
//  - seconds (the phone screens): "59s".."1s", and "获取验证码" still through
//    the first second;
//  - resendAfterSeconds (the login): "60s后重发" from the start, then
//    "59s后重发".."1s后重发".
// start() while it runs starts it over; cancel() stops it and the label reads
// "获取验证码" again (finished() does not follow). Main thread only.

#include "vrel_async/clock.h"

#include <QObject>
#include <QString>

#include <memory>

class PhoneCodeCountdown : public QObject {
    Q_OBJECT

public:
    enum class Style { seconds, resendAfterSeconds };

    static constexpr int kTicks = 60;
    static inline const QString kIdleLabel = QStringLiteral("获取验证码");

    explicit PhoneCodeCountdown(Style style = Style::seconds, QObject *parent = nullptr);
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
    QString _secondsLabel(int seconds) const;
    void _tick();
    void _stopTimer();

    Style _style;
    bool _running = false;
    int _seconds = kTicks;
    int _ticks = 0;
    QString _label = kIdleLabel;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};
