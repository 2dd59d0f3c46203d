#pragma once

// The refund reason sheet (DialogRefundApplyReasonWidget) behind the dialog
// catalogue's refund reason launcher.
//  - RefundReasonSheetController: the six reasons in their order, the one
//    given as current marked; a tap on a row closes the sheet with that
//    reason (its number), the close icon without a result.
//  - RefundDialogBodies: the DialogBodies of FeatureDialog::refundApplyReason
//    (argument "current": a reason's number, or nothing).
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"
#include "models/refund_apply_model.h"

#include <QQmlEngine>
#include <QVariantList>

#include <optional>

class RefundReasonSheetController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the refund reason launcher")
    // Rows: {"reason", "label", "current"}.
    Q_PROPERTY(QVariantList reasons READ reasons CONSTANT)

public:
    explicit RefundReasonSheetController(std::optional<RefundApplyReason> current, QObject *parent = nullptr);

    QVariantList reasons() const;

    Q_INVOKABLE void choose(int reason);
    Q_INVOKABLE void dismiss();

private:
    std::optional<RefundApplyReason> _current;
};

class RefundDialogBodies final : public DialogBodies {
public:
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;
};
