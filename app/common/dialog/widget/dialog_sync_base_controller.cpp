/*
 * Implements the awaited card: each button closes the entry with its dismiss area wrapped in a
 * QVariant, which becomes the result the launcher awaits.
 */
#include "common/dialog/widget/dialog_sync_base_controller.h"

#include "common/dialog/dialog_dismiss_area.h"

DialogSyncBaseController::DialogSyncBaseController(DialogCardOptions options, bool showNeverAgain,
                                                   bool neverAgainIsSelect, std::function<void(bool)> neverPressed,
                                                   QObject *parent)
    : DialogCardController(std::move(options), parent), _showNeverAgain(showNeverAgain),
      _neverAgain(neverAgainIsSelect), _neverPressed(std::move(neverPressed))
{
}

void DialogSyncBaseController::confirm()
{
    closeWith(QVariant::fromValue(DialogDismissArea::confirmButton));
}

void DialogSyncBaseController::cancel()
{
    closeWith(QVariant::fromValue(DialogDismissArea::cancelButton));
}

void DialogSyncBaseController::closeButton()
{
    closeWith(QVariant::fromValue(DialogDismissArea::closeButton));
}

void DialogSyncBaseController::toggleNeverAgain()
{
    // The box is frozen once closing; otherwise it flips, notifies QML and reports the new state,
    // e.g. starting unselected, one toggle reports true and the next false.
    if (isClosing())
        return;
    _neverAgain = !_neverAgain;
    emit neverAgainChanged();
    if (_neverPressed)
        _neverPressed(_neverAgain);
}

#include "moc_dialog_sync_base_controller.cpp"
