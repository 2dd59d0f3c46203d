/*
 * Implements the standard card's buttons: each ignores presses once the entry is closing, calls
 * CommonDialog::dismiss(), then runs its callback if one was given.
 */
#include "common/dialog/widget/dialog_base_controller.h"

#include "common/dialog/common_dialog.h"

DialogBaseController::DialogBaseController(DialogCardOptions options, std::function<void()> confirmPressed,
                                           std::function<void()> cancelPressed, QObject *parent)
    : DialogCardController(std::move(options), parent), _confirmPressed(std::move(confirmPressed)),
      _cancelPressed(std::move(cancelPressed))
{
}

void DialogBaseController::confirm()
{
    if (isClosing())
        return;
    // Copied before dismissing, so the call below does not read this controller's member after the
    // dialog has closed.
    auto callback = _confirmPressed;
    CommonDialog::dismiss();
    if (callback)
        callback();
}

void DialogBaseController::cancel()
{
    if (isClosing())
        return;
    auto callback = _cancelPressed;
    CommonDialog::dismiss();
    if (callback)
        callback();
}

void DialogBaseController::closeButton()
{
    if (isClosing())
        return;
    CommonDialog::dismiss();
}

#include "moc_dialog_base_controller.cpp"
