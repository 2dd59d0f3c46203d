#pragma once

// RefundRecordController ("/refundRecord", "退款记录"): the user's refund
// requests, page by page (10 a page), in the order the service sends them.
//
// loadRecords (at the start): the first page; a failed page shows its message
// in a toast. loadMore: the page after the last one loaded, one request at a
// time and never while the first page loads; a failed page shows its message
// and leaves the page count as it was, so the next scroll near the end asks
// for the same page again. More pages are there while the records are fewer
// than the service's total and the last page fetched was not empty.
//
// handleScroll(extentAfter): the list's room left below what it shows; at
// kNearEndExtent logical pixels or less (not scaled) the next page loads.
// applyRefund() (the empty panel's button) reports its usage event and
// replaces this screen with the refund form, which fetches its orders itself.
// openRecord(index) opens that request's detail, without the new-application
// button (toDetail(false)).
//
// cardOf() is what one card shows (RefundRecordCard).
//
// Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "models/refund_record_model.h"
#include "service/refund_request_service.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

// What one card of the refund records shows.
struct RefundRecordCard {
    struct Row {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };

    QString title;
    QString statusText;
    // "green" for an approved request, "red" otherwise.
    QString statusColor;
    // Amount, reason, time and order number, in that order.
    std::vector<Row> rows;

    QVariantMap toVariant() const;
};

class RefundRecordController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the refund records' route")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The content's LoadingState: loading while the first page loads, else
    // success.
    Q_PROPERTY(LoadingStates::Value loadingState READ loadingState NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY loadingMoreChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY recordsChanged)
    // The empty panel instead of the list: loaded, and no record.
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY recordsChanged)
    // Each record's RefundRecordCard::toVariant().
    Q_PROPERTY(QVariantList cards READ cards NOTIFY recordsChanged)

public:
    static constexpr int kPageSize = 10;
    static constexpr qreal kNearEndExtent = 120;

    using Parts = RefundScreenParts;

    explicit RefundRecordController(Parts parts, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override { _closed = true; }

    bool loading() const { return _loading; }
    LoadingState loadingState() const { return _loading ? LoadingState::loading : LoadingState::success; }
    bool loadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    bool showEmpty() const { return !_loading && _records.isEmpty(); }
    const QList<RefundRecordModel> &records() const { return _records; }
    int lastPage() const { return _lastPage; }
    qint64 total() const { return _total; }
    QVariantList cards() const;

    QCoro::Task<> loadRecords();
    QCoro::Task<> loadMore();
    Q_INVOKABLE void handleScroll(qreal extentAfter);
    // loadMore, not awaited.
    Q_INVOKABLE void nearEnd();
    Q_INVOKABLE void applyRefund();
    Q_INVOKABLE void openRecord(int index);

    static RefundRecordCard cardOf(const RefundRecordModel &record);

signals:
    void loadingChanged();
    void loadingMoreChanged();
    void recordsChanged();

private:
    void _setLoading(bool loading);
    void _setLoadingMore(bool loadingMore);

    Parts _parts;
    bool _closed = false;
    bool _loading = true;
    bool _loadingMore = false;
    bool _hasMore = true;
    int _lastPage = 1;
    qint64 _total = 0;
    QList<RefundRecordModel> _records;
};
