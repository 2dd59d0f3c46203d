/*
 * Adapts CommonDialog's awaited card to the service API's dialog hook: install() registers a hook
 * whose function copies the hook's texts and flags into SyncDialogOptions, awaits
 * CommonDialog::showSyncBaseDialog and maps the returned dismiss area to the hook's own
 * enumeration.
 */
#include "service_dialog_wiring.h"

#include "common_dialog.h"
#include "network/api_hooks.h"

namespace {

CommonDialogHook::DismissArea toHookArea(DialogDismissArea area)
{
    switch (area) {
    case DialogDismissAreas::mask:
        return CommonDialogHook::DismissArea::mask;
    case DialogDismissAreas::cancelButton:
        return CommonDialogHook::DismissArea::cancelButton;
    case DialogDismissAreas::confirmButton:
        return CommonDialogHook::DismissArea::confirmButton;
    case DialogDismissAreas::closeButton:
        return CommonDialogHook::DismissArea::closeButton;
    // other, and any value outside the enumeration, end up as the hook's other.
    case DialogDismissAreas::other:
        break;
    }
    return CommonDialogHook::DismissArea::other;
}

QCoro::Task<CommonDialogHook::DismissArea> showSyncDialog(CommonDialogHook::SyncDialog dialog)
{
    SyncDialogOptions options;
    options.content = dialog.content;
    options.cancelString = dialog.cancelString;
    options.showCloseButton = dialog.showCloseButton;
    // Only a blocked back is set; otherwise the options' default back type stays.
    if (dialog.backBlocked)
        options.backType = OverlayDialog::Back::block;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(dialog.confirmString, dialog.title,
                                                                            std::move(options));
    co_return toHookArea(area);
}

} // namespace

void ServiceDialogWiring::install()
{
    CommonDialogHook hook;
    hook.showSyncBaseDialog = showSyncDialog;
    ApiHooks::install(std::move(hook));
}
