/*
 * Pages in the user's refund requests and maps each one to a card for QML. loadRecords fetches
 * page 1 and replaces everything. loadMore appends the next page and is reached from scrolling
 * through handleScroll and nearEnd. _loading, _loadingMore, _hasMore and _lastPage are shared by
 * both loaders, so loadMore never runs while the first page or another loadMore is loading.
 * cards() rebuilds every card through cardOf on each read.
 */
#include "pages/refund_record/refund_record_controller.h"

#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "routes/jump_type.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/detached_task.h"
#include "utils/log.h"

#include <QPointer>

namespace {

const QString kTag = QStringLiteral("[RefundRecordController] ");

void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

} // namespace

QVariantMap RefundRecordCard::toVariant() const
{
    QVariantList rowList;
    for (const Row &row : rows)
        rowList << QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}};
    return {{QStringLiteral("title"), title},
            {QStringLiteral("statusText"), statusText},
            {QStringLiteral("statusColor"), statusColor},
            {QStringLiteral("rows"), rowList}};
}

RefundRecordController::RefundRecordController(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts))
{
}

void RefundRecordController::onInit()
{
    runDetached(loadRecords(), QStringLiteral("加载退款记录失败: "));
}

void RefundRecordController::_setLoading(bool loading)
{
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
    // recordsChanged fires too, because showEmpty depends on _loading but is notified by
    // recordsChanged.
    emit recordsChanged();
}

void RefundRecordController::_setLoadingMore(bool loadingMore)
{
    if (_loadingMore == loadingMore)
        return;
    _loadingMore = loadingMore;
    emit loadingMoreChanged();
}

QCoro::Task<> RefundRecordController::loadRecords()
{
    _setLoading(true);
    if (!_parts.refunds) {
        _setLoading(false);
        co_return;
    }
    QPointer<RefundRecordController> self(this);
    ApiResponse<RefundRecordPageData> answer = co_await _parts.refunds->list(1, kPageSize);
    // Resumed after the screen was destroyed or closed: nothing is touched.
    if (self.isNull() || _closed)
        co_return;
    if (!answer.isSuccess() || !answer.data) {
        ToastUtils::showToast(answer.message);
    } else {
        _records = std::move(answer.data->list);
        _lastPage = 1;
        _total = answer.data->total;
        // Example: a total of 23 with 10 records fetched leaves hasMore true.
        _hasMore = _records.size() < _total;
        emit recordsChanged();
    }
    _setLoading(false);
}

QCoro::Task<> RefundRecordController::loadMore()
{
    // Same gates as nearEnd, repeated because loadMore is public and may be awaited directly.
    if (_loading || _loadingMore || !_hasMore || !_parts.refunds)
        co_return;
    _setLoadingMore(true);
    const int page = _lastPage + 1;
    QPointer<RefundRecordController> self(this);
    ApiResponse<RefundRecordPageData> answer = co_await _parts.refunds->list(page, kPageSize);
    if (self.isNull() || _closed)
        co_return;
    // On failure _lastPage stays as it was, so the next near-end asks for the same page again.
    if (!answer.isSuccess() || !answer.data) {
        ToastUtils::showToast(answer.message);
    } else {
        const bool pageEmpty = answer.data->list.isEmpty();
        _records.append(std::move(answer.data->list));
        _lastPage = page;
        _total = answer.data->total;
        // With a total of 23, page 2 brings the count to 20 and more remain; page 3 reaches 23 and
        // paging ends. An empty page also ends paging, whatever the total says.
        _hasMore = _records.size() < _total && !pageEmpty;
        emit recordsChanged();
    }
    _setLoadingMore(false);
}

void RefundRecordController::handleScroll(qreal extentAfter)
{
    // Example: 80 left below loads the next page, 120 still loads it, and 200 does nothing.
    if (extentAfter <= kNearEndExtent)
        nearEnd();
}

void RefundRecordController::nearEnd()
{
    if (_loading || _loadingMore || !_hasMore)
        return;
    runDetached(loadMore(), QStringLiteral("加载更多退款记录失败: "));
}

void RefundRecordController::applyRefund()
{
    if (_parts.events != nullptr)
        _parts.events->report(EventConst::refundHistoryApplyClick, std::nullopt, false);
    jump2Page(RouteNames::refundApply, {}, JumpType::off);
}

void RefundRecordController::openRecord(int index)
{
    // The index comes from QML; taps out of range are ignored.
    if (index < 0 || index >= _records.size())
        return;
    jump2Page(RouteNames::refundDetail, QVariant::fromValue(_records.at(index).toDetail(false)), JumpType::to);
}

QVariantList RefundRecordController::cards() const
{
    QVariantList list;
    for (const RefundRecordModel &record : _records)
        list << cardOf(record).toVariant();
    return list;
}

RefundRecordCard RefundRecordController::cardOf(const RefundRecordModel &record)
{
    RefundRecordCard card;
    card.title = record.skuShowName;
    card.statusText = refundAuditStatusLabel(record.status);
    // Only an approved request is green; every other status is red.
    card.statusColor = record.status == RefundAuditStatus::approved ? QStringLiteral("green") : QStringLiteral("red");
    card.rows = {
        {QStringLiteral("支付金额："), record.formattedPaymentAmount()},
        {QStringLiteral("申请原因："), record.reason},
        {QStringLiteral("申请时间："), record.applyTime},
        {QStringLiteral("订单编号："), record.orderId},
    };
    return card;
}

#include "moc_refund_record_controller.cpp"
