/*
 * Builds the membership dialogs' bodies and decides what each tap closes its dialog with.
 * dialogBody picks a controller by FeatureDialog kind, reads its numbers, flags, theme or activity
 * from the launcher's arguments, and pairs it with a QML page of the membership pages, which
 * receives it as "controller". The reminder and pay-confirmation controllers only derive texts and
 * colours from what they were built with. The coupon controller also owns a one-second countdown
 * on the injected clock, which its taps, its ticks at zero and its destructor cancel.
 */
#include "pages/membership/membership_dialog_bodies.h"

#include "common/dialog/dialog_dismiss_area.h"
#include "extension/number_extension.h"
#include "pages/membership/store_promotions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// ---- Reminders ----

ReminderDialogController::ReminderDialogController(Kind kind, qint64 time, bool automatic, QObject *parent)
    : OverlayBodyController(parent), _kind(kind), _time(time), _automatic(automatic)
{
}

// noFreeTime breaks out of every texts switch, so its title, number, unit and button text are
// empty strings.
QString ReminderDialogController::title() const
{
    switch (_kind) {
    case Kind::ending:
        return QStringLiteral("会员有效期");
    case Kind::expired:
        return QStringLiteral("会员已过期");
    case Kind::gift:
        return QStringLiteral("恭喜您获得");
    case Kind::noFreeTime:
        break;
    }
    return QString();
}

QString ReminderDialogController::qualifier() const
{
    // Only the ending reminder has a qualifier; a time of 0 means less than a day, so the "less
    // than" word is chosen and number() then shows 1.
    if (_kind == Kind::ending)
        return _time != 0 ? QStringLiteral("仅剩") : QStringLiteral("不足");
    return QString();
}

QString ReminderDialogController::number() const
{
    // Ending shows at least 1 (0 becomes 1, giving "不足 1 天"), expired shows nothing for 0, and
    // gift formats its seconds through formatGiftDuration.
    switch (_kind) {
    case Kind::ending:
        return QString::number(_time != 0 ? _time : 1);
    case Kind::expired:
        return _time != 0 ? QString::number(_time) : QString();
    case Kind::gift:
        return formatGiftDuration(_time);
    case Kind::noFreeTime:
        break;
    }
    return QString();
}

QString ReminderDialogController::unit() const
{
    switch (_kind) {
    case Kind::ending:
        return QStringLiteral("天");
    case Kind::expired:
        // Expired with 0 days has no unit, matching its empty number, so no unit stands alone.
        return _time != 0 ? QStringLiteral("天") : QString();
    case Kind::gift:
        return QStringLiteral("会员");
    case Kind::noFreeTime:
        break;
    }
    return QString();
}

QString ReminderDialogController::buttonText() const
{
    switch (_kind) {
    case Kind::ending:
        return QStringLiteral("立即续费");
    case Kind::expired:
        return QStringLiteral("重新开通");
    case Kind::gift:
        // _automatic marks a gift that is already granted, so the button only acknowledges it;
        // both labels still close with true.
        return _automatic ? QStringLiteral("我知道了") : QStringLiteral("立即领取");
    case Kind::noFreeTime:
        break;
    }
    return QString();
}

void ReminderDialogController::tapConfirm()
{
    // Ending and expired answer with a DialogDismissArea, gift and noFreeTime with a bool, so
    // whoever reads the result must expect the type of its kind.
    if (_kind == Kind::ending || _kind == Kind::expired)
        closeWith(QVariant::fromValue(DialogDismissArea::confirmButton));
    else
        closeWith(QVariant(true));
}

void ReminderDialogController::tapClose()
{
    // Only ending reports its close as closeButton; expired, gift and noFreeTime close with false.
    if (_kind == Kind::ending)
        closeWith(QVariant::fromValue(DialogDismissArea::closeButton));
    else
        closeWith(QVariant(false));
}

// ---- Pay confirmation ----

PayConfirmController::PayConfirmController(QString price, DialogColorTheme theme, QObject *parent)
    : OverlayBodyController(parent), _price(std::move(price)), _theme(theme)
{
}

QColor PayConfirmController::highlight() const
{
    // Each colour getter picks one of two fixed colours by membershipTheme(), which holds only for
    // DialogColorTheme::membership; every other theme gets the second colour.
    return membershipTheme() ? QColor(0xFF, 0xD6, 0x8A) : QColor(0x30, 0xD8, 0x76);
}

QColor PayConfirmController::text() const
{
    return membershipTheme() ? QColor(0xFF, 0xFF, 0xFF, 0xB3) : QColor(Qt::white);
}

QColor PayConfirmController::button() const
{
    return membershipTheme() ? QColor(0xFF, 0xD2, 0x4D) : QColor(0x30, 0xD8, 0x76);
}

QColor PayConfirmController::buttonText() const
{
    return membershipTheme() ? QColor(0x3A, 0x24, 0x0B) : QColor(0x0B, 0x3D, 0x20);
}

void PayConfirmController::tapContinue()
{
    // "click" is a string code: "1" for continue, sent together with the price given at
    // construction, and "2" for the close icon.
    closeWith(QVariantMap{{QStringLiteral("price"), _price}, {QStringLiteral("click"), QStringLiteral("1")}});
}

void PayConfirmController::tapClose()
{
    closeWith(QVariantMap{{QStringLiteral("click"), QStringLiteral("2")}});
}

// ---- Coupon ----

CouponDialogController::CouponDialogController(VipSkuActivity activity, vrel::async::Clock &clock,
                                               std::function<double()> random, QObject *parent)
    : OverlayBodyController(parent), _activity(std::move(activity)), _clock(clock),
      _particles(CouponBurst::make(random)), _remaining(_activity.discountTimeCountdown.value_or(0))
{
    // The countdown starts only for a timed activity with seconds left; a missing
    // discountTimeCountdown gives 0 and no timer. It ticks every kTick with this as context.
    if (_activity.isTimed() && _remaining > 0)
        _timer = _clock.schedule(
            kTick, [this] { _tick(); }, this, true);
}

CouponDialogController::~CouponDialogController()
{
    // Cancelling here means a dialog torn down without a tap leaves no tick scheduled.
    _stop();
}

QString CouponDialogController::amountTextOf(double cutFee, double easedProgress)
{
    // Example: cutFee 10 at eased progress 0.27 gives 2.7, rounded to 3; cutFee 9.9 at 0.5 gives
    // 4.95, printed without trailing zeros.
    const double value = cutFee * easedProgress;
    if (isInteger(cutFee))
        return QString::number(std::llround(value));
    return toStringWithNoZero(value);
}

void CouponDialogController::setAmountProgress(double progress)
{
    // Progress is clamped to [0, 1]; the burst flag latches at kBurstAt and is never cleared, so
    // moving the progress back does not hide the burst.
    _amountProgress = std::clamp(progress, 0.0, 1.0);
    emit amountChanged();
    if (!_burstStarted && _amountProgress >= kBurstAt) {
        _burstStarted = true;
        emit burstStartedChanged();
    }
}

QString CouponDialogController::amountText() const
{
    // Ease-out cubic 1 − (1 − p)³: at p = 0.5 it is 0.875, so a cutFee of 20 gives 17.5, which
    // llround shows as 18.
    const double eased = 1 - std::pow(1 - _amountProgress, 3);
    return amountTextOf(_activity.cutFee.value_or(0), eased);
}

void CouponDialogController::setBurstProgress(double progress)
{
    _burstProgress = std::clamp(progress, 0.0, 1.0);
    emit burstProgressChanged();
}

QString CouponDialogController::validityText() const
{
    // An untimed activity has no validity text; a timed one formats _remaining through
    // StorePromotions::countdownText, also once it is 0.
    if (!_activity.isTimed())
        return QString();
    return QStringLiteral("限时 ") + StorePromotions::countdownText(_remaining);
}

QVariantList CouponDialogController::particles() const
{
    QVariantList out;
    // The particles are fixed at construction by CouponBurst::make with the injected random
    // source; this exposes only their shape, and frameAt gives their motion.
    for (const CouponBurst::Particle &p : _particles)
        out.append(QVariantMap{{QStringLiteral("width"), p.width},
                               {QStringLiteral("height"), p.height},
                               {QStringLiteral("color"), p.color},
                               {QStringLiteral("rounded"), p.rounded}});
    return out;
}

QVariantMap CouponDialogController::frameAt(int index, double t) const
{
    // An index out of range gives an empty map instead of reaching at().
    if (index < 0 || index >= _particles.size())
        return {};
    const CouponBurst::Frame f = CouponBurst::frame(_particles.at(index), t);
    // The frame's rotation is converted from radians to degrees: π/2 becomes 90.
    return {{QStringLiteral("dx"), f.dx},
            {QStringLiteral("dy"), f.dy},
            {QStringLiteral("rotation"), f.rotation * 180 / std::numbers::pi},
            {QStringLiteral("scale"), f.scale},
            {QStringLiteral("opacity"), f.opacity}};
}

void CouponDialogController::_tick()
{
    // Gone with its dialog, or at 0.
    if (_remaining <= 0 || (entry() != nullptr && isClosing())) {
        // The stop condition checks closing only once the body has an entry.
        _stop();
        return;
    }
    // Decrementing before the check stops the timer on the tick that reaches 0: from 2 it ticks to
    // 1, then to 0 and stops, with no further tick.
    --_remaining;
    emit remainingChanged();
    if (_remaining <= 0)
        _stop();
}

void CouponDialogController::_stop()
{
    // The handle is cancelled and dropped, so countdownRunning() then reads false and a second
    // _stop does nothing more.
    if (_timer)
        _timer->cancel();
    _timer.reset();
}

void CouponDialogController::tapButton()
{
    // Both buttons stop the countdown before closing, and both close with an empty QVariant, so
    // the result tells them apart in no way.
    _stop();
    closeWith(QVariant());
}

void CouponDialogController::tapClose()
{
    _stop();
    closeWith(QVariant());
}

// ---- Exit retention ----

void ExitDialogController::tapLeave()
{
    // Leave closes with confirmButton and stay with cancelButton; MembershipDialogs treats cancel
    // as stay and buy.
    closeWith(QVariant::fromValue(DialogDismissArea::confirmButton));
}

void ExitDialogController::tapStay()
{
    closeWith(QVariant::fromValue(DialogDismissArea::cancelButton));
}

// ---- The bodies ----

MembershipDialogBodies::MembershipDialogBodies(vrel::async::Clock &clock, std::function<double()> random)
    : _clock(clock), _random(std::move(random))
{
}

namespace {

DialogBody bodyOf(const char *page, QObject *controller)
{
    // Example: page "DialogGiftClaimWidget" gives
    // qrc:/Vrel/pages/membership/DialogGiftClaimWidget.qml.
    return DialogBody{
        QUrl(QStringLiteral("qrc:/Vrel/pages/membership/") + QLatin1String(page) + QStringLiteral(".qml")),
        {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
        {controller}};
}

} // namespace

std::optional<DialogBody> MembershipDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    using Kind = ReminderDialogController::Kind;
    // "days" is read once for both day reminders; a missing key gives 0, which ending shows as
    // less than one day and expired shows without a count.
    const qint64 days = arguments.value(QStringLiteral("days")).toLongLong();
    switch (kind) {
    case FeatureDialog::memberEndTips:
        return bodyOf("DialogMemberEndTipsWidget", new ReminderDialogController(Kind::ending, days));
    case FeatureDialog::memberExpiredTips:
        return bodyOf("DialogMemberExpiredTipsWidget", new ReminderDialogController(Kind::expired, days));
    case FeatureDialog::giftClaim:
        return bodyOf("DialogGiftClaimWidget",
                      new ReminderDialogController(Kind::gift, arguments.value(QStringLiteral("duration")).toLongLong(),
                                                   arguments.value(QStringLiteral("automatic")).toBool()));
    case FeatureDialog::noFreeTime:
        return bodyOf("DialogNoFreetrialWidget", new ReminderDialogController(Kind::noFreeTime, 0));
    case FeatureDialog::payConfirm: {
        // The theme falls back to DialogColorTheme::standard when the argument is missing or does
        // not convert.
        const QVariant theme = arguments.value(QStringLiteral("colorTheme"));
        return bodyOf("DialogPayConfirmWidget",
                      new PayConfirmController(arguments.value(QStringLiteral("price")).toString(),
                                               theme.canConvert<DialogColorTheme>() ? theme.value<DialogColorTheme>()
                                                                                    : DialogColorTheme::standard));
    }
    case FeatureDialog::membershipCoupon: {
        const QVariant activity = arguments.value(QStringLiteral("activity"));
        // An activity that is missing or does not convert becomes a default VipSkuActivity.
        return bodyOf("DialogMembershipCouponWidget", new CouponDialogController(activity.canConvert<VipSkuActivity>()
                                                                                     ? activity.value<VipSkuActivity>()
                                                                                     : VipSkuActivity(),
                                                                                 _clock, _random));
    }
    case FeatureDialog::membershipExit:
        return bodyOf("DialogMembershipExitWidget", new ExitDialogController());
    // Any other FeatureDialog gets no body from these bodies.
    default:
        return std::nullopt;
    }
}

#include "moc_membership_dialog_bodies.cpp"
