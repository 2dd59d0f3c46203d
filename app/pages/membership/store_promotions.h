#pragma once

// StorePromotions: what the store's packages promise for a while: the
// promotion count-downs, the discount-coupon offer and the price cut it
// unlocks. The store controller owns it and hands it the package list.
//
// Count-downs: each package with a timed promotion counts its seconds down
// once a second on the clock; at 0 the package loses its promotion
// (promotionEnded) and its text goes ("00:00:00" is read from then on).
//
// Coupon: once the store's server popups have all closed (1 s after the queue
// became empty, or at once when it was empty at start()) and while the store
// is visible, the first package with a price-cut promotion has its coupon
// shown once per store (couponShown then selects it). What has been offered
// and which price cut has played are kept by package id, so a reloaded list in
// another order never offers a coupon twice or hides the wrong one.
//
// close() ends everything it started: its count-downs, the delayed coupon
// check and its listener on the popup queue. Main thread only.

#include "features_shared/popup/app_pop_service.h"
#include "models/vip_sku_model.h"
#include "pages/membership/membership_dialogs.h"
#include "vrel_async/clock.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class StorePromotions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the store's controller")

public:
    static constexpr std::chrono::milliseconds kPopupsClosedDelay{1000};
    static constexpr std::chrono::milliseconds kCountdownTick{1000};
    static inline const QString kNoCountdownText = QStringLiteral("00:00:00");

    struct Parts {
        // Required.
        vrel::async::Clock *clock = nullptr;
        // The server popups queued for the store; none: nothing waits.
        AppPopService *popups = nullptr;
        // The coupon dialog; none: no coupon is offered.
        MembershipDialogs *dialogs = nullptr;
        // The packages, in the store's order. Required.
        std::function<const std::vector<VipSkuModel> &()> packages;
        // The timed promotion of the package at this position ended.
        std::function<void(int)> promotionEnded;
        // The coupon of the package at this position was shown.
        std::function<void(int)> couponShown;
    };

    explicit StorePromotions(Parts parts, QObject *parent = nullptr);
    ~StorePromotions() override;

    // Waits for the store's popups to close (from the first frame on).
    void start();
    void close();
    bool isClosed() const { return _closed; }
    void setPageVisible(bool visible) { _pageVisible = visible; }
    // A new package list: its count-downs start, the coupon check runs.
    void listApplied();
    void runCouponCheck();

    bool isPopShowed() const { return _isPopShowed; }
    bool popupsDone() const { return _popupsDone; }

    // The positions whose coupon has been shown.
    QList<int> couponShownIndexes() const;
    Q_INVOKABLE bool isCouponPopupCompleted(int index) const;
    Q_INVOKABLE void preparePriceCutAnimation(int index);
    Q_INVOKABLE bool canStartPriceCutAnimation(int index) const;
    Q_INVOKABLE bool consumePriceCutAnimation(int index);

    Q_INVOKABLE void initPackageCountdown(int index, qint64 seconds);
    Q_INVOKABLE QString getPackageCountdownText(int index) const;
    // Position (as text) -> remaining time of a counting-down promotion.
    QVariantMap packageCountdownsData() const;

    // "HH:mm:ss" with the whole hours not wrapped (at least two digits).
    static QString countdownText(qint64 seconds);

signals:
    void countdownsChanged();
    void couponShownChanged();
    void isPopShowedChanged();

private:
    // A package's key in the coupon and price-cut records: its id, or its
    // position for one without an id.
    qint64 _keyOf(int index) const;
    std::optional<int> _indexOfKey(qint64 key) const;
    void _restartCountdowns();
    void _stopCountdowns();
    void _countdownTick(int index);
    void _popupsClosed();
    QCoro::Task<> _couponCheck();

    struct Countdown {
        qint64 endMs = 0;
        std::shared_ptr<vrel::async::TimerHandle> timer;
    };

    Parts _parts;
    bool _closed = false;
    bool _pageVisible = false;
    bool _popupsDone = false;
    bool _couponDialogShowing = false;
    bool _isPopShowed = false;
    std::map<int, QString> _packageCountdowns;
    std::map<int, Countdown> _countdownTimers;
    std::set<qint64> _couponShown;
    std::set<qint64> _priceCutPrepared;
    std::set<qint64> _priceCutPlayed;
    QMetaObject::Connection _popupListener;
    std::shared_ptr<vrel::async::TimerHandle> _popupsClosedTimer;
};
