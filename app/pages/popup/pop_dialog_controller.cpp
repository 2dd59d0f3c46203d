/*
 * Derives a server popup's layout flags and spacing from its optional fields, and routes the
 * dialog's taps. Each allowed tap closes the dialog and then runs the matching callback supplied
 * by the launcher.
 */
#include "pages/popup/pop_dialog_controller.h"

PopDialogLayout popDialogLayout(const PopUpModel &popup)
{
    PopDialogLayout layout;
    // Type 1 returns early, so the picture-only layout leaves every spacing value at 0 and the
    // card flags false.
    if (popup.popUpShowType == 1) {
        layout.imageOnly = true;
        layout.closeButton = true;
        return layout;
    }
    layout.picture = !popup.popUpShowImg.value_or(QString()).isEmpty();
    layout.body = !popup.popUpShowText.value_or(QString()).isEmpty();
    layout.cardTop = layout.picture ? 59 : 0;
    // Example: a popup with a picture and no body text gets cardTop 59, titleTop 41 and
    // titleBottom 33.
    layout.titleTop = layout.picture ? 41 : (layout.body ? 22 : 32);
    layout.titleBottom = layout.body ? 13 : 33;
    layout.leftButton = !popup.popUpShowBtnLeft.value_or(QString()).isEmpty();
    layout.closeButton = popup.popUpBottomBtn == 1;
    return layout;
}

PopDialogController::PopDialogController(PopUpModel popup, Callback onClose, Callback onLeft, Callback onRight,
                                         QObject *parent)
    : OverlayBodyController(parent), _popup(std::move(popup)), _layout(popDialogLayout(_popup)),
      _text(_popup.popUpShowText.value_or(QString())), _onClose(std::move(onClose)), _onLeft(std::move(onLeft)),
      _onRight(std::move(onRight))
{
}

void PopDialogController::_dismissThen(const Callback &callback)
{
    // A tap that comes after closing has begun returns here without running any callback.
    if (isClosing())
        return;
    // The callback may open the next popup; it runs once this one is closing.
    const Callback run = callback;
    closeWith(QVariant());
    if (run)
        run();
}

void PopDialogController::tapPicture()
{
    if (_layout.imageOnly)
        _dismissThen(_onRight);
}

void PopDialogController::tapLeft()
{
    if (!_layout.imageOnly && _layout.leftButton)
        _dismissThen(_onLeft);
}

void PopDialogController::tapRight()
{
    if (!_layout.imageOnly)
        _dismissThen(_onRight);
}

void PopDialogController::tapClose()
{
    if (_layout.closeButton)
        _dismissThen(_onClose);
}

#include "moc_pop_dialog_controller.cpp"
