#pragma once

// The membership dialogs' bodies and what each closes with.
//  - ReminderDialogController: the four membership reminders of the home
//    screen. Ending (days left, 0 for less than a day): "会员有效期" "仅剩" N
//    "天", or "不足" 1 "天"; "立即续费" closes with confirmButton, the close
//    button with closeButton. Expired: "会员已过期" and, unless 0, the days and
//    "天"; "重新开通" closes with confirmButton, the close button with false.
//    Gift: "恭喜您获得" the duration "会员"; "我知道了" (granted already) or
//    "立即领取" closes with true, the close button with false. No free time:
//    the buy button closes with true, the close button with false (a mask tap
//    is the launcher's, also false).
//  - PayConfirmController: the content notice before paying; "继续" closes
//    with {"price", "click": "1"}, the close icon with {"click": "2"} (an
//    outside tap is the launcher's {"click": "3"}).
//  - CouponDialogController: the discount-coupon reveal. The view runs
//    amountProgress from 0 to 1 (900 ms, linear); the amount is cutFee × the
//    ease-out cubic of it (a whole cutFee as a whole number, else without
//    trailing zeros); the burst starts once the progress reaches 0.6. A timed
//    promotion with seconds left counts them down once a second on the clock
//    ("限时 HH:MM:SS"); the count stops at 0 and with the dialog. The button
//    and the close button close it.
//  - ExitDialogController: the pushed store page's exit retention; the left
//    area closes with confirmButton (leave), the right with cancelButton.
//  - MembershipDialogBodies: the bodies of these dialogs for the catalogue.
//
// Main thread only.

#include "common/dialog/dialog_color_theme.h"
#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"
#include "models/vip_sku_activity.h"
#include "pages/membership/coupon_burst.h"
#include "vrel_async/clock.h"

#include <QColor>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class ReminderDialogController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the membership reminders' launchers")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString qualifier READ qualifier CONSTANT)
    Q_PROPERTY(QString number READ number CONSTANT)
    Q_PROPERTY(QString unit READ unit CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText CONSTANT)

public:
    enum class Kind { ending, expired, gift, noFreeTime };

    // `time`: days for the ending and expired reminders, seconds for the gift.
    ReminderDialogController(Kind kind, qint64 time, bool automatic = false, QObject *parent = nullptr);

    Kind kind() const { return _kind; }
    QString title() const;
    QString qualifier() const;
    QString number() const;
    QString unit() const;
    QString buttonText() const;

    Q_INVOKABLE void tapConfirm();
    Q_INVOKABLE void tapClose();

private:
    Kind _kind;
    qint64 _time;
    bool _automatic;
};

class PayConfirmController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the pay confirmation's launcher")
    Q_PROPERTY(bool membershipTheme READ membershipTheme CONSTANT)
    Q_PROPERTY(QColor highlight READ highlight CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor button READ button CONSTANT)
    Q_PROPERTY(QColor buttonText READ buttonText CONSTANT)

public:
    PayConfirmController(QString price, DialogColorTheme theme, QObject *parent = nullptr);

    bool membershipTheme() const { return _theme == DialogColorTheme::membership; }
    QColor highlight() const;
    QColor text() const;
    QColor button() const;
    QColor buttonText() const;

    Q_INVOKABLE void tapContinue();
    Q_INVOKABLE void tapClose();

private:
    QString _price;
    DialogColorTheme _theme;
};

class CouponDialogController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the coupon dialog's launcher")
    Q_PROPERTY(double amountProgress READ amountProgress WRITE setAmountProgress NOTIFY amountChanged)
    Q_PROPERTY(QString amountText READ amountText NOTIFY amountChanged)
    Q_PROPERTY(bool burstStarted READ burstStarted NOTIFY burstStartedChanged)
    Q_PROPERTY(double burstProgress READ burstProgress WRITE setBurstProgress NOTIFY burstProgressChanged)
    Q_PROPERTY(QString validityText READ validityText NOTIFY remainingChanged)
    Q_PROPERTY(QVariantList particles READ particles CONSTANT)

public:
    static constexpr std::chrono::milliseconds kTick{1000};
    static constexpr double kBurstAt = 0.6;

    CouponDialogController(VipSkuActivity activity, vrel::async::Clock &clock, std::function<double()> random,
                           QObject *parent = nullptr);
    ~CouponDialogController() override;

    static QString amountTextOf(double cutFee, double easedProgress);

    double amountProgress() const { return _amountProgress; }
    void setAmountProgress(double progress);
    QString amountText() const;
    bool burstStarted() const { return _burstStarted; }
    double burstProgress() const { return _burstProgress; }
    void setBurstProgress(double progress);
    QString validityText() const;
    qint64 remainingSeconds() const { return _remaining; }
    bool countdownRunning() const { return _timer != nullptr; }
    const QList<CouponBurst::Particle> &burst() const { return _particles; }
    QVariantList particles() const;
    // The piece at burst progress `t`: {"dx", "dy", "rotation" (degrees),
    // "scale", "opacity"} in design units.
    Q_INVOKABLE QVariantMap frameAt(int index, double t) const;

    Q_INVOKABLE void tapButton();
    Q_INVOKABLE void tapClose();

signals:
    void amountChanged();
    void burstStartedChanged();
    void burstProgressChanged();
    void remainingChanged();

private:
    void _tick();
    void _stop();

    VipSkuActivity _activity;
    vrel::async::Clock &_clock;
    QList<CouponBurst::Particle> _particles;
    double _amountProgress = 0;
    bool _burstStarted = false;
    double _burstProgress = 0;
    qint64 _remaining = 0;
    std::shared_ptr<vrel::async::TimerHandle> _timer;
};

class ExitDialogController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the exit retention's launcher")

public:
    using OverlayBodyController::OverlayBodyController;

    Q_INVOKABLE void tapLeave();
    Q_INVOKABLE void tapStay();
};

class MembershipDialogBodies final : public DialogBodies {
public:
    // `random`: uniform numbers in [0, 1) for the coupon's burst.
    MembershipDialogBodies(vrel::async::Clock &clock, std::function<double()> random);
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;

private:
    vrel::async::Clock &_clock;
    std::function<double()> _random;
};
