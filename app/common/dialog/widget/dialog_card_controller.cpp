/*
 * Stores the card options once; the card's properties only read them back.
 */
#include "common/dialog/widget/dialog_card_controller.h"

DialogCardController::DialogCardController(DialogCardOptions options, QObject *parent)
    : OverlayBodyController(parent), _options(std::move(options))
{
}

#include "moc_dialog_card_controller.cpp"
