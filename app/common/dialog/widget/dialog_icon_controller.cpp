/*
 * Holds the icon card's texts and closes its dialog with confirmButton as result; closeWith does
 * nothing once the entry is closing.
 */
#include "common/dialog/widget/dialog_icon_controller.h"

#include "common/dialog/dialog_dismiss_area.h"

DialogIconController::DialogIconController(QString title, QString content, QString buttonText, QObject *parent)
    : OverlayBodyController(parent), _title(std::move(title)), _content(std::move(content)),
      _buttonText(std::move(buttonText))
{
}

void DialogIconController::confirm()
{
    closeWith(QVariant::fromValue(DialogDismissArea::confirmButton));
}

#include "moc_dialog_icon_controller.cpp"
