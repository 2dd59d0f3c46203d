/*
 * Builds the library's standard dialogs on top of the process-wide OverlayService. Each show
 * method fills a DialogCardOptions and wraps it in a controller object. It then hands the overlay
 * an OverlayDialog whose QML body reads that controller through the "controller" property, with
 * the controller listed among the dialog's owned objects. The awaited variant suspends on the
 * overlay entry's result and reduces it to a DialogDismissArea. The colour theme of every card is
 * chosen here, from the navigator's current route and the overlay's membership flag.
 */
#include "common/dialog/common_dialog.h"

#include "common/dialog/widget/dialog_base_controller.h"
#include "common/dialog/widget/dialog_sync_base_controller.h"
#include "core/dependency_registry.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/asset_source.h"

namespace {

// The process's overlay: the dialogs' one host.
OverlayService &overlay()
{
    return OverlayService::instance();
}

// Copies the shared card fields in one place so that the base, sync and system dialogs fill their
// cards the same way; only the content widget's URL and properties are taken from the widget, not
// the widget itself.
DialogCardOptions cardOptions(const QString &title, const QString &content, const DialogContentWidget &widget,
                              const QString &cancelText, const QString &confirmText, bool showCloseButton,
                              Qt::Alignment textAlign, DialogColorTheme theme)
{
    DialogCardOptions card;
    card.title = title;
    card.content = content;
    card.contentWidget = widget.source;
    card.contentWidgetProperties = widget.properties;
    card.cancelText = cancelText;
    card.confirmText = confirmText;
    card.showCloseButton = showCloseButton;
    card.textAlign = textAlign;
    card.colorTheme = theme;
    return card;
}

} // namespace

QUrl CommonDialog::baseDialogBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/DialogBaseWidget.qml"));
}

QUrl CommonDialog::syncBaseDialogBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/DialogSyncBaseWidget.qml"));
}

QUrl CommonDialog::iconDialogBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/DialogIconWidget.qml"));
}

QUrl CommonDialog::loadingBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/DialogLoadingWidget.qml"));
}

void CommonDialog::showBaseDialog(const QString &cancelText, std::function<void()> confirmPressed,
                                  const QString &confirmText, const QString &title, BaseDialogOptions options)
{
    // The theme is resolved at show time, so a card opened while the membership page is current
    // keeps the membership theme even if the route changes while it is open.
    DialogCardOptions card = cardOptions(title, options.content, options.contentWidget, cancelText, confirmText,
                                         options.showCloseButton, options.textAlign, resolveColorTheme());
    card.icon = assetSource(options.icon);
    // The controller carries the card and both callbacks; it is listed in the dialog's owned
    // objects below, so it goes with the overlay entry rather than with this function.
    auto *controller =
        new DialogBaseController(std::move(card), std::move(confirmPressed), std::move(options.cancelPressed));

    OverlayDialog dialog;
    dialog.body = baseDialogBody();
    // The QML body finds its card data and button handlers through this single property.
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.maskDismiss = options.clickMaskDismiss;
    dialog.onMaskTap = std::move(options.clickMask);
    dialog.owned = {controller};
    overlay().show(std::move(dialog));
}

QCoro::Task<DialogDismissArea> CommonDialog::showSyncBaseDialog(const QString &confirmText, const QString &title,
                                                                SyncDialogOptions options)
{
    DialogCardOptions card = cardOptions(title, options.content, options.contentWidget, options.cancelString,
                                         confirmText, options.showCloseButton, Qt::AlignHCenter, resolveColorTheme());
    auto *controller = new DialogSyncBaseController(std::move(card), options.showNeverAgain, options.neverAgainIsSelect,
                                                    std::move(options.neverPressed));

    OverlayDialog dialog;
    dialog.body = syncBaseDialogBody();
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    // Mask taps do nothing on the awaited card.
    dialog.maskDismiss = false;
    // Without an explicit back behaviour a back request closes the awaited card.
    dialog.back = options.backType.value_or(OverlayDialog::Back::close);
    dialog.owned = {controller};
    OverlayEntry *entry = overlay().show(std::move(dialog));

    // The result is taken only when it carries exactly the DialogDismissArea type; no result, or a
    // result of any other type such as a plain int, gives `other`.
    const OverlayResult result = co_await entry->result();
    if (result && result->metaType() == QMetaType::fromType<DialogDismissArea>())
        co_return result->value<DialogDismissArea>();
    co_return DialogDismissArea::other;
}

void CommonDialog::showSystemBaseDialog(std::function<void()> cancelPressed, const QString &cancelText,
                                        std::function<void()> confirmPressed, const QString &confirmText,
                                        DialogContentWidget content, const QString &title, SystemDialogOptions options)
{
    // System cards never show a close button and have no plain-text content, only the content
    // widget; alignment defaults to centred when the options give none.
    DialogCardOptions card =
        cardOptions(title, QString(), content, cancelText, confirmText, false,
                    options.textAlign.value_or(Qt::AlignHCenter), resolveColorTheme(options.colorTheme));
    auto *controller = new DialogBaseController(std::move(card), std::move(confirmPressed), std::move(cancelPressed));

    OverlayDialog dialog;
    dialog.body = baseDialogBody();
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    // Neither a mask tap nor a back request closes a system card, and it goes through showSystem,
    // so only its own callbacks via dismissSystem() remove it.
    dialog.maskDismiss = false;
    dialog.back = OverlayDialog::Back::block;
    dialog.owned = {controller};
    overlay().showSystem(std::move(dialog));
}

void CommonDialog::dismiss(OverlayResult result)
{
    overlay().closeNewest(std::move(result));
}

void CommonDialog::dismissSystem()
{
    overlay().closeNewestSystem();
}

void CommonDialog::showLoadingDialog()
{
    // The loading layer has a transparent mask and no animation, so it blocks input without
    // visibly covering or fading the page.
    OverlayDialog layer;
    layer.body = loadingBody();
    layer.maskColor = Qt::transparent;
    layer.animated = false;
    overlay().showLoading(std::move(layer));
}

void CommonDialog::dismissLoading()
{
    overlay().closeLoading();
}

// An explicit theme always wins; otherwise the membership theme is used only while the membership
// page counts as active.
DialogColorTheme CommonDialog::resolveColorTheme(std::optional<DialogColorTheme> theme)
{
    if (theme)
        return *theme;
    return _isMembershipPageActive() ? DialogColorTheme::membership : DialogColorTheme::standard;
}

// With no Navigator registered the route is empty and the answer is false. On the main route the
// membership page can be showing inside it, so the overlay's flag decides there; on any other
// route the answer is false.
bool CommonDialog::_isMembershipPageActive()
{
    const Navigator *navigator = DependencyRegistry::instance().find<Navigator>();
    const QString route = navigator != nullptr ? navigator->currentRoute() : QString();
    if (route == RouteNames::membership)
        return true;
    if (route == RouteNames::main)
        return overlay().membershipPageActive();
    return false;
}

bool CommonDialog::isDialogShowing()
{
    // Counts open entries in the overlay, so dialogs, system dialogs and the loading layer all
    // count.
    return overlay().openCount() > 0;
}

bool CommonDialog::membershipPageActive()
{
    return overlay().membershipPageActive();
}

void CommonDialog::setMembershipPageActive(bool active)
{
    overlay().setMembershipPageActive(active);
}
