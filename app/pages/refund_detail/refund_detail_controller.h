#pragma once

// RefundDetailController ("/refundDetail", "退款详情"): one refund request
// with its three-step timeline and the service's reply.
//
// The route's argument: a RefundDetailModel is shown at once; an integer is
// the id of a request, fetched with info() (a failed answer shows its
// message in a toast and leaves the screen empty); anything else, none
// included, shows "退款申请不存在" and leaves the screen empty.
//
// startNewRefundApply (the button under a decided request the service lets
// the user follow up): reports its usage event and asks for the eligibility
// under the loading overlay. A failed answer shows its message. Without a
// request under review the refund form replaces this screen, handed the
// eligibility. With one, that request is fetched and shown here in place
// (this screen is the detail route in front, so opening it again would do
// nothing); a failed fetch shows its message and keeps what is shown.
//
// viewOf() is what the screen shows of a detail (RefundDetailView): header,
// timeline steps by the detail's displayStatus, and whether the button shows.
//
// Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "models/refund_detail_model.h"
#include "service/refund_request_service.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <vector>

// One step of the detail's timeline. Colours are role names: "white",
// "green" or "red"; pictures are asset paths ("assets/images/<name>.webp").
struct RefundTimelineStep {
    QString title;
    QString titleColor;
    QString picture;
    // Empty: none.
    QString description;
    // At the right of the title; empty: none.
    QString time;
    // The reply box, with a bar of replyColor.
    bool hasReply = false;
    QString reply;
    QString replyColor;
    // A line from the step's picture down to the next step.
    bool lineBelow = false;

    bool operator==(const RefundTimelineStep &) const = default;
    QVariantMap toVariant() const;
};

// What the detail screen shows of one request.
struct RefundDetailView {
    // An asset path. headerRound: the round raster of a rejected request
    // (drawn round: nothing shows outside its circle).
    QString headerPicture;
    bool headerRound = false;
    QString title;
    QString subtitle;
    std::vector<RefundTimelineStep> steps;
    // "发起新的退款申请".
    bool showApplyButton = false;

    QVariantMap toVariant() const;
};

class RefundDetailController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the refund detail's route")
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY detailChanged)
    // RefundDetailView::toVariant() of the detail; empty without one.
    Q_PROPERTY(QVariantMap view READ view NOTIFY detailChanged)

public:
    using Parts = RefundScreenParts;

    // `arguments`: the route's, applied at onInit.
    explicit RefundDetailController(Parts parts, QVariant arguments = {}, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override { _closed = true; }

    bool loading() const { return _loading; }
    bool hasDetail() const { return _detail.has_value(); }
    const std::optional<RefundDetailModel> &detail() const { return _detail; }
    QVariantMap view() const;

    QCoro::Task<> startNewRefundApply();
    // startNewRefundApply, not awaited (the button).
    Q_INVOKABLE void tapNewRefundApply();

    static RefundDetailView viewOf(const RefundDetailModel &detail);

signals:
    void loadingChanged();
    void detailChanged();

private:
    void _setLoading(bool loading);
    void _setDetail(std::optional<RefundDetailModel> detail);
    QCoro::Task<> _load(qint64 id);

    Parts _parts;
    QVariant _arguments;
    bool _closed = false;
    bool _loading = true;
    bool _starting = false;
    std::optional<RefundDetailModel> _detail;
};
