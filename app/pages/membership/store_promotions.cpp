/*
 * Keeps the store's promotion state on the clock. start() waits a frame, then either marks popups
 * done at once or listens to the popup queue, calling _popupsClosed a second after the queue
 * empties; that runs the coupon check. listApplied() restarts every package count-down and emits
 * the coupon signal again. Coupon and price-cut records are sets keyed by _keyOf, so they follow
 * packages across reordering, while count-downs are keyed by position. close() clears all of it,
 * and _closed makes later callbacks do nothing.
 */
#include "pages/membership/store_promotions.h"

#include "core/seams/platform.h"
#include "utils/detached_task.h"
#include "utils/log.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

const QString kStorePromotionsTag = QStringLiteral("[MembershipController] ");

} // namespace

StorePromotions::StorePromotions(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts))
{
    Q_ASSERT(_parts.clock != nullptr && _parts.packages);
}

StorePromotions::~StorePromotions()
{
    // The count-down timers are cancelled with the object, so none keeps firing for it.
    _stopCountdowns();
}

void StorePromotions::start()
{
    runAfterNextFrame(this, [this] {
        if (_closed)
            return;
        // With no popup service or an empty queue nothing waits, and the coupon check runs right
        // away.
        if (_parts.popups == nullptr || _parts.popups->membershipPopList().empty()) {
            Log::i(kStorePromotionsTag + QStringLiteral("会员页弹窗无"));
            _popupsDone = true;
            runCouponCheck();
            return;
        }
        _popupListener =
            connect(_parts.popups, &AppPopService::membershipPopListChanged, this, [this](const PopQueue &list) {
                Log::i(kStorePromotionsTag + QStringLiteral("会员页弹窗监听触发"));
                // Only an empty queue counts. Each empty report cancels any pending delay and
                // schedules a fresh 1 s one, so the last empty report decides when the check runs.
                if (!list.empty())
                    return;
                Log::i(kStorePromotionsTag + QStringLiteral("弹窗已全部关闭"));
                if (_popupsClosedTimer)
                    _popupsClosedTimer->cancel();
                _popupsClosedTimer = _parts.clock->schedule(
                    kPopupsClosedDelay, [this] { _popupsClosed(); }, this);
            });
    });
}

void StorePromotions::close()
{
    _closed = true;
    _stopCountdowns();
    // Both signals fire after the clearing, so bound views read the emptied state.
    emit countdownsChanged();
    _couponShown.clear();
    _priceCutPrepared.clear();
    _priceCutPlayed.clear();
    emit couponShownChanged();
    // Without the disconnect and the cancel, a later queue change or a pending delay could still
    // schedule or run a check.
    QObject::disconnect(_popupListener);
    if (_popupsClosedTimer)
        _popupsClosedTimer->cancel();
    _popupsClosedTimer.reset();
}

void StorePromotions::listApplied()
{
    emit couponShownChanged();
    _restartCountdowns();
}

// ---- Coupon and price cut ----

qint64 StorePromotions::_keyOf(int index) const
{
    const std::vector<VipSkuModel> &packages = _parts.packages();
    // A package without an id, or an index beyond the list, gets min + index as its key. Index 3
    // gives INT64_MIN + 3.
    if (index >= 0 && index < static_cast<int>(packages.size()) && packages[static_cast<size_t>(index)].id)
        return *packages[static_cast<size_t>(index)].id;
    return std::numeric_limits<qint64>::min() + index;
}

std::optional<int> StorePromotions::_indexOfKey(qint64 key) const
{
    // Linear search through _keyOf. It returns the first position with the key, or nullopt when
    // that package left the list.
    for (int i = 0; i < static_cast<int>(_parts.packages().size()); ++i) {
        if (_keyOf(i) == key)
            return i;
    }
    return std::nullopt;
}

QList<int> StorePromotions::couponShownIndexes() const
{
    QList<int> out;
    for (int i = 0; i < static_cast<int>(_parts.packages().size()); ++i) {
        if (_couponShown.count(_keyOf(i)) != 0)
            out.append(i);
    }
    return out;
}

bool StorePromotions::isCouponPopupCompleted(int index) const
{
    return _couponShown.count(_keyOf(index)) != 0;
}

void StorePromotions::preparePriceCutAnimation(int index)
{
    _priceCutPrepared.insert(_keyOf(index));
}

bool StorePromotions::canStartPriceCutAnimation(int index) const
{
    const qint64 key = _keyOf(index);
    // A price cut plays only if it was prepared and not yet played. Once consumePriceCutAnimation
    // marks a key played, that package's animation never starts again until close() clears the
    // sets.
    return _priceCutPrepared.count(key) != 0 && _priceCutPlayed.count(key) == 0;
}

bool StorePromotions::consumePriceCutAnimation(int index)
{
    if (!canStartPriceCutAnimation(index))
        return false;
    _priceCutPlayed.insert(_keyOf(index));
    return true;
}

void StorePromotions::_popupsClosed()
{
    if (_closed)
        return;
    _popupsDone = true;
    runCouponCheck();
}

void StorePromotions::runCouponCheck()
{
    // The coroutine is started detached, with the given prefix for its failure log.
    startDetachedLogged(_couponCheck(), kStorePromotionsTag + QStringLiteral("优惠券弹窗失败: "));
}

QCoro::Task<> StorePromotions::_couponCheck()
{
    const std::vector<VipSkuModel> &packages = _parts.packages();
    // The check runs only while the page is visible, the popups are done, no coupon dialog is open
    // and the list has packages. Otherwise it returns without setting isPopShowed.
    if (_closed || !_pageVisible || !_popupsDone || _couponDialogShowing || packages.empty())
        co_return;
    const auto first =
        std::find_if(packages.begin(), packages.end(), [](const VipSkuModel &sku) { return sku.hasPriceCut(); });
    // Only the first price-cut package is ever offered. Without dialogs the check goes straight to
    // isPopShowed.
    if (first != packages.end() && _parts.dialogs != nullptr) {
        const qint64 key = _keyOf(static_cast<int>(first - packages.begin()));
        if (_couponShown.count(key) == 0) {
            QPointer<StorePromotions> self(this);
            // _couponDialogShowing stays true across the await, so a concurrent check returns
            // early. If this object is destroyed meanwhile, the coroutine ends without touching
            // members.
            _couponDialogShowing = true;
            co_await _parts.dialogs->showCoupon(*first->activity);
            if (self.isNull())
                co_return;
            _couponDialogShowing = false;
            if (_closed)
                co_return;
            // The list may have been reloaded while the coupon showed.
            if (const std::optional<int> index = _indexOfKey(key); index && _parts.couponShown)
                _parts.couponShown(*index);
            // The records use the key, not the position, so the package is marked shown and
            // prepared even if it moved or left the list while the dialog was open.
            _priceCutPrepared.insert(key);
            _couponShown.insert(key);
            emit couponShownChanged();
        }
    }
    // isPopShowed becomes true the first time a check gets past the guards, whether or not a
    // coupon was shown.
    if (!_isPopShowed) {
        _isPopShowed = true;
        emit isPopShowedChanged();
    }
}

// ---- Count-downs ----

QString StorePromotions::countdownText(qint64 seconds)
{
    // Negative seconds print as 00:00:00, and hours do not wrap: 90061 s gives "25:01:01".
    const qint64 s = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString StorePromotions::getPackageCountdownText(int index) const
{
    const auto it = _packageCountdowns.find(index);
    // A position with no running count-down reads kNoCountdownText.
    return it != _packageCountdowns.end() ? it->second : kNoCountdownText;
}

QVariantMap StorePromotions::packageCountdownsData() const
{
    QVariantMap out;
    // Positions become decimal string keys, because QVariantMap keys are QStrings.
    for (const auto &[index, text] : _packageCountdowns)
        out.insert(QString::number(index), text);
    return out;
}

void StorePromotions::_stopCountdowns()
{
    for (auto &[index, countdown] : _countdownTimers) {
        if (countdown.timer)
            countdown.timer->cancel();
    }
    _countdownTimers.clear();
    _packageCountdowns.clear();
}

void StorePromotions::_restartCountdowns()
{
    _stopCountdowns();
    const std::vector<VipSkuModel> &packages = _parts.packages();
    for (int i = 0; i < static_cast<int>(packages.size()); ++i) {
        const VipSkuModel &sku = packages[static_cast<size_t>(i)];
        // Count-downs are keyed by position, so a reloaded list starts them again from its current
        // data. A missing count-down value starts at 0 and ends on the first tick.
        if (sku.hasTimedPromotion())
            initPackageCountdown(i, sku.activity->discountTimeCountdown.value_or(0));
    }
    emit countdownsChanged();
}

void StorePromotions::initPackageCountdown(int index, qint64 seconds)
{
    // A position that is already counting keeps its timer, and a second init for it is ignored.
    // After close() no count-down starts.
    if (_closed || _countdownTimers.count(index) != 0)
        return;
    _packageCountdowns[index] = countdownText(seconds);
    Countdown countdown;
    // A time beyond ten years is held there: its milliseconds stay within range.
    constexpr qint64 kLongestSeconds = 10LL * 365 * 24 * 3600;
    // The end time is fixed on the monotonic clock: 90 s from 5000 ms ends at 95000 ms. Every tick
    // computes from this end time, so late ticks do not add drift.
    countdown.endMs = _parts.clock->monotonicMs() + std::clamp<qint64>(seconds, 0, kLongestSeconds) * 1000;
    countdown.timer = _parts.clock->schedule(
        kCountdownTick, [this, index] { _countdownTick(index); }, this, true);
    _countdownTimers[index] = std::move(countdown);
    emit countdownsChanged();
}

void StorePromotions::_countdownTick(int index)
{
    const auto it = _countdownTimers.find(index);
    if (it == _countdownTimers.end())
        return;
    // Whole seconds left, rounded, so that a tick a little early or late
    // still reads its own second.
    const qint64 remaining = (it->second.endMs - _parts.clock->monotonicMs() + 500) / 1000;
    const QString text = countdownText(remaining);
    _packageCountdowns[index] = text;
    Log::i(QStringLiteral("========== packageCountdowns ") + QString::number(index) + QStringLiteral(": ") + text);
    // At zero or below, the package is reported ended first. Then its timer is cancelled and both
    // its timer entry and its text are erased, so the getter falls back to kNoCountdownText.
    if (remaining <= 0) {
        if (_parts.promotionEnded)
            _parts.promotionEnded(index);
        if (it->second.timer)
            it->second.timer->cancel();
        _countdownTimers.erase(it);
        _packageCountdowns.erase(index);
    }
    emit countdownsChanged();
}

#include "moc_store_promotions.cpp"
