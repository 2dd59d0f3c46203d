// CommonDialogCatalogue: the feature dialogs, whose bodies the features
// provide (the style table, showFeature and each launcher with its result and
// usage events), and the first-run guide.

#include "common/dialog/common_dialog_catalogue.h"

#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/usage_events.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using vrel::async::describeError;

namespace {

// Stored flag read by showNewGuideCheckDialog. Once it holds true, the guide is skipped and the
// method returns true at once.
const QString kGuideKey = QStringLiteral("isFinishedNewGuide");

using Json = nlohmann::ordered_json;

// Yields a value only when the result holds exactly a bool. An int 1 or the string "true" gives
// nullopt, which the callers' value_or(false) counts as declined.
std::optional<bool> boolOf(const OverlayResult &result)
{
    if (result && result->metaType() == QMetaType::fromType<bool>())
        return result->toBool();
    return std::nullopt;
}

// Accepts either a DialogDismissArea or an int between mask and other inclusive. An absent result,
// another type or an int outside that range gives nullopt, so the callers fall back to their own
// default instead of casting an arbitrary number.
std::optional<DialogDismissArea> dismissAreaOf(const OverlayResult &result)
{
    if (!result)
        return std::nullopt;
    if (result->metaType() == QMetaType::fromType<DialogDismissArea>())
        return result->value<DialogDismissArea>();
    // A QML body hands enum values over as integers.
    if (result->metaType() == QMetaType::fromType<int>()) {
        const int value = result->toInt();
        if (value >= DialogDismissArea::mask && value <= DialogDismissArea::other)
            return static_cast<DialogDismissArea>(value);
    }
    return std::nullopt;
}

// Builds one table row. The defaults are the common case: mask 0xD8000000, centred, a back request
// closes the dialog, a mask tap does nothing, no mask value, animated. Because the parameters are
// positional, a row that needs a later one must repeat the earlier defaults, as the update row
// does with "standard, false".
FeatureDialogStyle row(FeatureDialog kind, const char *launcher, QRgb mask = 0xD8000000, bool sheet = false,
                       bool backBlocked = false,
                       FeatureDialogStyle::MaskTap maskTap = FeatureDialogStyle::MaskTap::nothing,
                       QVariant maskValue = {}, bool animated = true)
{
    FeatureDialogStyle style;
    style.kind = kind;
    style.launcher = QString::fromLatin1(launcher);
    style.mask = mask;
    style.sheet = sheet;
    style.backBlocked = backBlocked;
    style.maskTap = maskTap;
    style.maskValue = std::move(maskValue);
    style.animated = animated;
    return style;
}

// How each feature dialog is shown: mask colour (0xD8000000 unless named),
// sheet or centred, back request blocked, what a mask tap does, animated.
const std::vector<FeatureDialogStyle> &styles()
{
    using F = FeatureDialog;
    using MaskTap = FeatureDialogStyle::MaskTap;
    constexpr QRgb standard = 0xD8000000;
    // Built once on first use and kept for the process. Row order does not matter, since style()
    // searches by kind. For example, a mask tap on payConfirm closes it with {"click": "3"}, and
    // on noFreeTime with false.
    static const std::vector<FeatureDialogStyle> table = {
        row(F::evaluate, "showEvaluateDialog"),
        row(F::storePraise, "showStorePraiseDialog"),
        row(F::pop, "showPopDialog"),
        row(F::update, "showUpdateDialog", standard, false, true),
        row(F::modelSelect, "showModelSelect", standard, true, false, MaskTap::closeWithoutResult),
        row(F::lineSelect, "showLineSelect", standard, true, false, MaskTap::closeWithoutResult),
        row(F::qrCodeHandle, "showQRCodeHandle", standard, false, true),
        row(F::share, "showShareBottomSheetDialog", 0xCC000000, true, false, MaskTap::closeWithoutResult),
        row(F::noFreeTime, "showNoFreeTimeDialog", standard, false, false, MaskTap::closeWithValue, QVariant(false)),
        row(F::memberEndTips, "showMemberEndTipsDialog"),
        row(F::memberExpiredTips, "showMemberExpiredTipsDialog"),
        row(F::giftClaim, "showGiftClaimDialog"),
        row(F::membershipCoupon, "showMembershipCouponDialog", 0xAD000000),
        row(F::payConfirm, "showPayConfirm", standard, false, false, MaskTap::closeWithValue,
            QVariantMap{{QStringLiteral("click"), QStringLiteral("3")}}),
        row(F::membershipExit, "showMembershipExitDialog", 0xB3000000, false, true),
        row(F::refundApplyReason, "showRefundApplyReasonDialog", standard, true, false, MaskTap::closeWithoutResult),
        row(F::newGuide, "showNewGuideCheckDialog", 0xAD000000, false, true, MaskTap::nothing, {}, false),
    };
    return table;
}

} // namespace

// Linear scan of the static table. The returned reference stays valid for the process because the
// table is never rebuilt. Every kind passed here needs a row, otherwise control reaches
// Q_UNREACHABLE.
const FeatureDialogStyle &CommonDialogCatalogue::style(FeatureDialog kind)
{
    for (const FeatureDialogStyle &row : styles()) {
        if (row.kind == kind)
            return row;
    }
    Q_UNREACHABLE();
}

// When no body can be opened this returns nullopt at once. That is the same result as a dialog
// closed without a value, so callers cannot tell the two apart.
QCoro::Task<OverlayResult> CommonDialogCatalogue::showFeature(FeatureDialog kind, QVariantMap arguments)
{
    OverlayEntry *entry = openFeature(kind, std::move(arguments));
    if (entry == nullptr)
        co_return std::nullopt;
    co_return co_await entry->result();
}

// Asks the registry's DialogBodies for the kind's body. If there is no DialogBodies, or it has no
// body for this kind, it logs the launcher name and returns nullptr. Otherwise it maps the style
// row onto an OverlayDialog and shows it.
OverlayEntry *CommonDialogCatalogue::openFeature(FeatureDialog kind, const QVariantMap &arguments)
{
    const FeatureDialogStyle &row = style(kind);
    DialogBodies *bodies = DependencyRegistry::instance().find<DialogBodies>();
    std::optional<DialogBody> found = bodies != nullptr ? bodies->dialogBody(kind, arguments) : std::nullopt;
    if (!found) {
        Log::e(QStringLiteral("[CommonDialog] ") + row.launcher + QStringLiteral(" 的弹窗内容尚不可用"));
        return nullptr;
    }
    DialogBody body = std::move(*found);

    OverlayDialog dialog;
    dialog.body = body.source;
    dialog.properties = body.properties;
    dialog.owned = body.owned;
    dialog.maskColor = QColor::fromRgba(row.mask);
    // Sheet rows sit at the bottom, centred horizontally. All other rows are centred.
    dialog.alignment = row.sheet ? (Qt::AlignBottom | Qt::AlignHCenter) : Qt::AlignCenter;
    dialog.back = row.backBlocked ? OverlayDialog::Back::block : OverlayDialog::Back::close;
    dialog.animated = row.animated;
    // The mask-tap handler is created before the entry exists, so it captures this shared holder,
    // which is filled in after show(). Because it is a QPointer it turns null if the entry is
    // destroyed, so a later tap does nothing.
    auto shown = std::make_shared<QPointer<OverlayEntry>>();
    switch (row.maskTap) {
    case FeatureDialogStyle::MaskTap::nothing:
        dialog.maskDismiss = false;
        break;
    case FeatureDialogStyle::MaskTap::closeWithoutResult:
        dialog.maskDismiss = true;
        break;
    // The overlay does not dismiss on a mask tap here. The handler instead closes the entry with
    // the row's value, and the awaiting caller receives that value as the result.
    case FeatureDialogStyle::MaskTap::closeWithValue: {
        dialog.maskDismiss = false;
        const QVariant value = row.maskValue;
        dialog.onMaskTap = [shown, value] {
            if (!shown->isNull())
                (*shown)->close(value);
        };
        break;
    }
    }
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    *shown = entry;
    return entry;
}

// Returns nullopt when the dialog closes without a dismiss area, including when it could not be
// opened.
QCoro::Task<std::optional<DialogDismissArea>> CommonDialogCatalogue::showEvaluateDialog(int minutes)
{
    const QVariantMap arguments{{QStringLiteral("minutes"), minutes}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::evaluate, arguments);
    co_return dismissAreaOf(raw);
}

// The view event is sent before the dialog opens. The click event is sent after it closes, with
// "jump" only when the confirm button closed it; any other close reports "cancel".
QCoro::Task<bool> CommonDialogCatalogue::showStorePraiseDialog()
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    reportEvent(EventConst::fiveStarPopupView);
    const QVariantMap arguments{{QStringLiteral("colorTheme"), QVariant::fromValue(theme)}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::storePraise, arguments);
    const bool praise = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::fiveStarPopupClick, eventAction(praise ? "jump" : "cancel"));
    co_return praise;
}

// The three callbacks reach the body as QVariant properties. The task finishes when the dialog
// closes, and its result is ignored.
QCoro::Task<> CommonDialogCatalogue::showPopDialog(std::function<void()> onClose, std::function<void()> onLeft,
                                                   std::function<void()> onRight, QVariant popup)
{
    const QVariantMap arguments{{QStringLiteral("popup"), popup},
                                {QStringLiteral("onClose"), QVariant::fromValue(onClose)},
                                {QStringLiteral("onLeft"), QVariant::fromValue(onLeft)},
                                {QStringLiteral("onRight"), QVariant::fromValue(onRight)}};
    co_await showFeature(FeatureDialog::pop, arguments);
}

// With no dismiss area, whether closed from outside or never opened, the result defaults to mask.
QCoro::Task<DialogDismissArea> CommonDialogCatalogue::showUpdateDialog(QVariant model)
{
    const QVariantMap arguments{{QStringLiteral("model"), model}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::update, arguments);
    co_return dismissAreaOf(raw).value_or(DialogDismissArea::mask);
}

// Accepts the chosen mode only as int or qlonglong. Any other type, or no result (the mask tap
// closes this sheet without one), gives nullopt.
QCoro::Task<std::optional<int>> CommonDialogCatalogue::showModelSelect(int currentMode)
{
    const QVariantMap arguments{{QStringLiteral("mode"), currentMode}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::modelSelect, arguments);
    if (raw && (raw->metaType() == QMetaType::fromType<int>() || raw->metaType() == QMetaType::fromType<qlonglong>()))
        co_return raw->toInt();
    co_return std::nullopt;
}

// Accepts qint64 or int and returns the value widened to 64 bits. Anything else gives nullopt.
QCoro::Task<std::optional<qint64>> CommonDialogCatalogue::showLineSelect()
{
    const OverlayResult raw = co_await showFeature(FeatureDialog::lineSelect, QVariantMap());
    if (raw && (raw->metaType() == QMetaType::fromType<qint64>() || raw->metaType() == QMetaType::fromType<int>()))
        co_return raw->toLongLong();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showQRCodeHandle(QString title, QString subtitle,
                                                                             QString address, QVariant kind)
{
    const QVariantMap arguments{{QStringLiteral("title"), title},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("address"), address},
                                {QStringLiteral("kind"), kind}};
    co_return co_await showFeature(FeatureDialog::qrCodeHandle, arguments);
}

// Opens the same QR dialog as showQRCodeHandle but returns the entry without awaiting it, so the
// caller can close it. The result is nullptr when no body is available.
OverlayEntry *CommonDialogCatalogue::openQRCodeHandle(const QString &title, const QString &subtitle,
                                                      const QString &address, const QVariant &kind)
{
    return openFeature(FeatureDialog::qrCodeHandle, QVariantMap{{QStringLiteral("title"), title},
                                                                {QStringLiteral("subtitle"), subtitle},
                                                                {QStringLiteral("address"), address},
                                                                {QStringLiteral("kind"), kind}});
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showShareBottomSheetDialog(bool showWechat)
{
    const QVariantMap arguments{{QStringLiteral("showWechat"), showWechat}};
    co_return co_await showFeature(FeatureDialog::share, arguments);
}

// The mask tap closes this dialog with false (see the table), so only a true returned by the body
// reports "jump" and returns true.
QCoro::Task<bool> CommonDialogCatalogue::showNoFreeTimeDialog()
{
    reportEvent(EventConst::noTimePopupView);
    const OverlayResult raw = co_await showFeature(FeatureDialog::noFreeTime, QVariantMap());
    // Closed without a boolean (back request, closed from outside): not bought.
    const bool buy = boolOf(raw).value_or(false);
    reportEvent(EventConst::noTimePopupClick, eventAction(buy ? "jump" : "cancel"));
    co_return buy;
}

// Only the confirm button counts as renew. A mask, back or outside close reports "cancel".
QCoro::Task<bool> CommonDialogCatalogue::showMemberEndTipsDialog(int days)
{
    reportEvent(EventConst::adventPopupDisplay);
    const QVariantMap arguments{{QStringLiteral("days"), days}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::memberEndTips, arguments);
    const bool renew = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::adventPopupClick, eventAction(renew ? "jump" : "cancel"));
    co_return renew;
}

QCoro::Task<bool> CommonDialogCatalogue::showMemberExpiredTipsDialog(int days)
{
    reportEvent(EventConst::expiredPopupDisplay);
    const QVariantMap arguments{{QStringLiteral("days"), days}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::memberExpiredTips, arguments);
    const bool renew = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::expiredPopupClick, eventAction(renew ? "jump" : "cancel"));
    co_return renew;
}

// The view event records whether the dialog was opened automatically, as is_auto.
QCoro::Task<bool> CommonDialogCatalogue::showGiftClaimDialog(int duration, bool automatic)
{
    reportEvent(EventConst::giftClaimPopupView, Json{{"is_auto", automatic}});
    const QVariantMap arguments{{QStringLiteral("duration"), duration}, {QStringLiteral("automatic"), automatic}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::giftClaim, arguments);
    // Closed without a boolean: not claimed.
    const bool claim = boolOf(raw).value_or(false);
    reportEvent(EventConst::giftClaimPopupClick, eventAction(claim ? "receive" : "cancel"));
    co_return claim;
}

QCoro::Task<> CommonDialogCatalogue::showMembershipCouponDialog(QVariant activity)
{
    const QVariantMap arguments{{QStringLiteral("activity"), activity}};
    co_await showFeature(FeatureDialog::membershipCoupon, arguments);
}

// Returns the body's map unchanged. The mask tap yields {"click": "3"} per the table, and anything
// that is not a map, including no result, gives an empty map.
QCoro::Task<QVariantMap> CommonDialogCatalogue::showPayConfirm(QString price)
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // The overlay gives a body the full width; the body places its card at
    // alignX (-1 left .. 1 right).
    const QVariantMap arguments{{QStringLiteral("price"), price},
                                {QStringLiteral("colorTheme"), QVariant::fromValue(theme)},
                                {QStringLiteral("alignX"), 0.5}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::payConfirm, arguments);
    if (raw && raw->metaType() == QMetaType::fromType<QVariantMap>())
        co_return raw->toMap();
    co_return QVariantMap{};
}

// A close without a dismiss area defaults to other.
QCoro::Task<DialogDismissArea> CommonDialogCatalogue::showMembershipExitDialog()
{
    const OverlayResult raw = co_await showFeature(FeatureDialog::membershipExit, QVariantMap());
    co_return dismissAreaOf(raw).value_or(DialogDismissArea::other);
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showRefundApplyReasonDialog(QVariant current)
{
    const QVariantMap arguments{{QStringLiteral("current"), current}};
    co_return co_await showFeature(FeatureDialog::refundApplyReason, arguments);
}

// A dialog that closes without a true result returns false and leaves the flag unset, so the guide
// shows again next time. The write is started detached: a failure is only logged and does not
// change the returned value. The PopupScheduler hand-off runs after each shown guide, finished or
// not, but not on the early return.
QCoro::Task<bool> CommonDialogCatalogue::showNewGuideCheckDialog()
{
    if (SPUtils::getBool(kGuideKey))
        co_return true;
    const OverlayResult raw = co_await showFeature(FeatureDialog::newGuide, QVariantMap());
    const bool finished = boolOf(raw).value_or(false);
    if (finished) {
        vrel::async::startDetached(SPUtils::setBool(kGuideKey, true), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[CommonDialog] isFinishedNewGuide 写入失败: ") + describeError(e));
        });
    }
    if (PopupScheduler *popups = DependencyRegistry::instance().find<PopupScheduler>())
        popups->handlePop(RouteNames::main);
    co_return finished;
}
