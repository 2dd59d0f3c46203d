/*
 * Holds the state of the one toast on screen. show() stores the text and alignment, emits
 * toastChanged for the QML overlay and schedules dismiss() on the shared clock, cancelling any
 * earlier timer so a new toast replaces the old one. The static and free showToast forms both
 * reach the object through the registry.
 */
#include "common/toast_utils.h"

#include "core/dependency_registry.h"

#include <chrono>
#include <cmath>

ToastUtils::ToastUtils(QObject *parent) : QObject(parent) {}

ToastUtils &ToastUtils::instance()
{
    return DependencyRegistry::instance().required<ToastUtils>();
}

ToastUtils *ToastUtils::create(QQmlEngine *, QJSEngine *)
{
    ToastUtils *toasts = &instance();
    // QML would otherwise take ownership of the singleton that create() returns and could delete
    // the registry's object; CppOwnership leaves it with the registry.
    QJSEngine::setObjectOwnership(toasts, QJSEngine::CppOwnership);
    return toasts;
}

void ToastUtils::showToast(const QString &text, double deration, std::optional<QPointF> align)
{
    // value_or applies only to nullopt: the free form defaults to nullopt and gets (0, 0.6), while
    // this static form's default argument is (0, 0).
    QPointF at = align.value_or(kDefaultAlignment);
    instance().show(text, deration, at.x(), at.y());
}

void ToastUtils::show(const QString &text, double deration, qreal alignX, qreal alignY)
{
    if (_timer)
        _timer->cancel();
    _text = text;
    _align = QPointF(alignX, alignY);
    _showing = true;
    emit toastChanged();
    // A NaN, infinite, zero or negative duration becomes 0, so dismiss() is scheduled with no
    // delay; 2.5 becomes 2500 ms through llround.
    double seconds = std::isfinite(deration) && deration > 0 ? deration : 0;
    _timer = vrel::async::Clock::instance().schedule(
        std::chrono::milliseconds(std::llround(seconds * 1000)), [this] { dismiss(); }, this);
}

void ToastUtils::dismiss()
{
    if (_timer) {
        _timer->cancel();
        _timer.reset();
    }
    // The timer is dropped even when nothing is showing; toastChanged fires only on a real change
    // from showing to hidden.
    if (!_showing)
        return;
    _showing = false;
    emit toastChanged();
}

void showToast(const QString &text, double deration, std::optional<QPointF> align)
{
    ToastUtils::showToast(text, deration, align);
}

#include "moc_toast_utils.cpp"
