/*
 * Supplies the refund reason sheet. A dialog body factory answers only the refund-reason kind,
 * with the sheet's QML and a controller. That controller lists every reason with its label and
 * whether it is the current one. It then closes with the chosen reason's integer value, or with no
 * result when dismissed.
 */
#include "pages/refund_apply/refund_reason_sheet.h"

#include "common/dialog/overlay_service.h"

namespace {

std::optional<RefundApplyReason> reasonOf(const QVariant &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // An invalid QVariant, such as a missing "current" argument, or one that does not convert to
    // an int gives no reason.
    if (!value.isValid() || !ok)
        return std::nullopt;
    // A number matching none of refundApplyReasons() also gives no reason, so no unknown value is
    // ever passed on.
    for (RefundApplyReason reason : refundApplyReasons()) {
        if (int(reason) == number)
            return reason;
    }
    return std::nullopt;
}

} // namespace

RefundReasonSheetController::RefundReasonSheetController(std::optional<RefundApplyReason> current, QObject *parent)
    : OverlayBodyController(parent), _current(current)
{
}

QVariantList RefundReasonSheetController::reasons() const
{
    QVariantList rows;
    for (RefundApplyReason reason : refundApplyReasons()) {
        rows << QVariantMap{{QStringLiteral("reason"), int(reason)},
                            {QStringLiteral("label"), refundApplyReasonLabel(reason)},
                            {QStringLiteral("current"), _current == reason}};
    }
    return rows;
}

void RefundReasonSheetController::choose(int reason)
{
    // Only a listed reason closes the sheet; an unknown number is ignored and the sheet stays
    // open.
    if (const std::optional<RefundApplyReason> chosen = reasonOf(reason))
        closeWith(int(*chosen));
}

void RefundReasonSheetController::dismiss()
{
    // The guard keeps a dismiss that arrives while closing from closing the entry a second time.
    if (!isClosing())
        entry()->closeWithoutResult();
}

std::optional<DialogBody> RefundDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    // Any other dialog kind gives none.
    if (kind != FeatureDialog::refundApplyReason)
        return std::nullopt;
    // The current reason is read with the same rule as choose, so an unknown or missing value
    // marks no row current.
    auto *controller = new RefundReasonSheetController(reasonOf(arguments.value(QStringLiteral("current"))));
    return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/refund_apply/DialogRefundApplyReasonWidget.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                      {controller}};
}

#include "moc_refund_reason_sheet.cpp"
