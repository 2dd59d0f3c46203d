/*
 * Turns one refund request into what the detail screen shows, and runs the screen's two fetches.
 * onInit reads the route's argument: a ready RefundDetailModel is shown, an integer id starts
 * _load, and anything else raises a toast. _setDetail and _setLoading are the only writers of the
 * state behind the QML properties. view() rebuilds a RefundDetailView from the current detail
 * through viewOf on every read. After each await, every coroutine checks through a QPointer and
 * _closed that the screen still stands before it touches it.
 */
#include "pages/refund_detail/refund_detail_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "routes/jump_type.h"
#include "routes/navigator.h"
#include "routes/route_definition.h"
#include "routes/route_names.h"
#include "utils/asset_utils.h"
#include "utils/detached_task.h"
#include "utils/log.h"

#include <QPointer>

namespace {

const QString kTag = QStringLiteral("[RefundDetailController] ");
const QString kWhite = QStringLiteral("white");
const QString kGreen = QStringLiteral("green");
const QString kRed = QStringLiteral("red");

// Every detached task here is logged under this file's tag, followed by what it was doing.
void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

// The id of a request when the argument is an integer.
std::optional<qint64> requestId(const QVariant &arguments)
{
    // Only integer metatypes count: a qint64 7 gives 7, while a QString "7" or a double gives
    // nullopt, and onInit then shows its not-found toast.
    switch (arguments.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return arguments.toLongLong();
    default:
        return std::nullopt;
    }
}

QString timelinePicture(const char *name)
{
    // For example "waiting" gives the asset image named ic_refund_detail_timeline_waiting.
    return getAssetImage(QStringLiteral("ic_refund_detail_timeline_") + QLatin1String(name));
}

} // namespace

QVariantMap RefundTimelineStep::toVariant() const
{
    // The struct keeps the picture as an asset path, and it becomes a URL only here, for QML.
    return {{QStringLiteral("title"), title},
            {QStringLiteral("titleColor"), titleColor},
            {QStringLiteral("picture"), AssetUtils::assetUrl(picture)},
            {QStringLiteral("description"), description},
            {QStringLiteral("time"), time},
            {QStringLiteral("hasReply"), hasReply},
            {QStringLiteral("reply"), reply},
            {QStringLiteral("replyColor"), replyColor},
            {QStringLiteral("lineBelow"), lineBelow}};
}

QVariantMap RefundDetailView::toVariant() const
{
    QVariantList stepList;
    // Steps keep the order viewOf gives them: submitted, review, result.
    for (const RefundTimelineStep &step : steps)
        stepList << step.toVariant();
    return {{QStringLiteral("headerPicture"), AssetUtils::assetUrl(headerPicture)},
            {QStringLiteral("headerRound"), headerRound},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("steps"), stepList},
            {QStringLiteral("showApplyButton"), showApplyButton}};
}

RefundDetailController::RefundDetailController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _arguments(std::move(arguments))
{
}

void RefundDetailController::onInit()
{
    // A ready model wins over an id and is shown without any fetch, so loading, which starts true,
    // is turned off here.
    if (std::optional<RefundDetailModel> given = routeArgument<RefundDetailModel>(_arguments)) {
        _setDetail(std::move(given));
        _setLoading(false);
        return;
    }
    if (const std::optional<qint64> id = requestId(_arguments)) {
        runDetached(_load(*id), QStringLiteral("加载退款详情失败: "));
        return;
    }
    // Neither a model nor an integer: loading stops and the screen stays empty.
    _setLoading(false);
    ToastUtils::showToast(QStringLiteral("退款申请不存在"));
}

void RefundDetailController::_setLoading(bool loading)
{
    // Emits only on a real change, so the first _setLoading(true) in _load is silent because
    // _loading starts true.
    if (_loading == loading)
        return;
    _loading = loading;
    emit loadingChanged();
}

void RefundDetailController::_setDetail(std::optional<RefundDetailModel> detail)
{
    _detail = std::move(detail);
    // Always emits, even for an equal or empty detail, since hasDetail and view both notify on
    // detailChanged.
    emit detailChanged();
}

QVariantMap RefundDetailController::view() const
{
    // Rebuilt on each read; without a detail QML gets an empty map.
    return _detail ? viewOf(*_detail).toVariant() : QVariantMap();
}

QCoro::Task<> RefundDetailController::_load(qint64 id)
{
    _setLoading(true);
    // Without a refund service, loading just ends and nothing is shown.
    if (!_parts.refunds) {
        _setLoading(false);
        co_return;
    }
    // The service is held in the coroutine's own frame, so the call and its await read nothing
    // through this.
    const RefundRequestService refunds = *_parts.refunds;
    QPointer<RefundDetailController> self(this);
    ApiResponse<RefundDetailModel> answer = co_await refunds.info(id);
    // Resumed after the screen was destroyed or closed: nothing of it may be touched, not even
    // loading.
    if (self.isNull() || _closed)
        co_return;
    if (answer.isSuccess())
        _setDetail(std::move(answer.data));
    else
        ToastUtils::showToast(answer.message);
    _setLoading(false);
}

void RefundDetailController::tapNewRefundApply()
{
    runDetached(startNewRefundApply(), QStringLiteral("发起新的退款申请失败: "));
}

QCoro::Task<> RefundDetailController::startNewRefundApply()
{
    // A second tap while a start is running does nothing; _starting is cleared only on the exits
    // where the screen still stands.
    if (_starting)
        co_return;
    // The usage event is reported even when no refund service is present.
    if (_parts.events != nullptr)
        _parts.events->report(EventConst::refundApplyNewClick, std::nullopt, false);
    if (!_parts.refunds)
        co_return;
    _starting = true;
    const RefundRequestService refunds = *_parts.refunds;
    QPointer<RefundDetailController> self(this);
    // The overlay is the process's: it goes whatever became of this screen.
    CommonDialog::showLoadingDialog();
    ApiResponse<RefundEligibility> eligibility = co_await refunds.orders();
    // Dismissed before returning, because the overlay outlives this screen and would otherwise
    // stay up.
    if (self.isNull() || _closed) {
        CommonDialog::dismissLoading();
        co_return;
    }
    if (!eligibility.isSuccess() || !eligibility.data) {
        CommonDialog::dismissLoading();
        _starting = false;
        ToastUtils::showToast(eligibility.message);
        co_return;
    }
    const qint64 pendingId = eligibility.data->pendingRequestId;
    // No request under review (an id below 1, such as 0): the form replaces this screen and gets
    // the eligibility as its argument.
    if (pendingId < 1) {
        CommonDialog::dismissLoading();
        _starting = false;
        jump2Page(RouteNames::refundApply, QVariant::fromValue(*eligibility.data), JumpType::off);
        co_return;
    }
    // A request is still under review: it is shown here, in place of this one.
    ApiResponse<RefundDetailModel> pending = co_await refunds.info(pendingId);
    // Dismissed before the liveness check for the same reason: the overlay must go whether or not
    // the screen survived.
    CommonDialog::dismissLoading();
    if (self.isNull() || _closed)
        co_return;
    _starting = false;
    // The pending request replaces the shown detail; on failure the old one stays.
    if (pending.isSuccess() && pending.data)
        _setDetail(std::move(pending.data));
    else
        ToastUtils::showToast(pending.message);
}

RefundDetailView RefundDetailController::viewOf(const RefundDetailModel &detail)
{
    // Example: rejected gives the round raster header, a white review step with the completed
    // picture, and a red result with the reply; reviewing gives a green review step and a waiting
    // result with no reply box.
    const RefundDetailStatus status = detail.displayStatus();
    const bool reviewing = status == RefundDetailStatus::reviewing;
    RefundDetailView view;
    view.headerRound = status == RefundDetailStatus::rejected;
    view.headerPicture = view.headerRound ? getAssetImage(QStringLiteral("ic_refund_detail_status_rejected"))
                                          : getAssetSvg(QStringLiteral("ic_refund_detail_status_approved"));
    view.title = detail.title();
    view.subtitle = detail.subtitle();
    // The button needs both: the request is not under review, and the detail's own canApply is
    // set.
    view.showApplyButton = !reviewing && detail.canApply;

    RefundTimelineStep submitted;
    submitted.title = QStringLiteral("已提交");
    submitted.titleColor = kWhite;
    submitted.picture = timelinePicture("completed");
    submitted.description = QStringLiteral("退款申请提交成功。");
    submitted.time = detail.createTime;
    submitted.lineBelow = true;

    RefundTimelineStep review;
    review.title = QStringLiteral("审核中");
    review.titleColor = reviewing ? kGreen : kWhite;
    review.picture = timelinePicture(reviewing ? "reviewing" : "completed");
    review.description = QStringLiteral("工作人员正在审核申请材料。");
    review.lineBelow = true;

    RefundTimelineStep result;
    result.title = QStringLiteral("审核结果");
    switch (status) {
    case RefundDetailStatus::reviewing:
        result.titleColor = kWhite;
        result.picture = timelinePicture("waiting");
        result.description = QStringLiteral("审核完成后将在这里展示回复。");
        break;
    case RefundDetailStatus::approved:
    case RefundDetailStatus::rejected: {
        const QString colour = status == RefundDetailStatus::approved ? kGreen : kRed;
        result.titleColor = colour;
        result.picture = timelinePicture(status == RefundDetailStatus::approved ? "completed" : "rejected");
        result.hasReply = true;
        // An absent reply becomes an empty string, and "  ok " shows as "ok".
        result.reply = detail.reviewReply.value_or(QString()).trimmed();
        result.replyColor = colour;
        break;
    }
    }

    // Always three steps; only the first two draw a line below.
    view.steps = {submitted, review, result};
    return view;
}

#include "moc_refund_detail_controller.cpp"
