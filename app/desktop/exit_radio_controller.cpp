/*
 * Backs the close dialog's two rows. select maps index 0 to tray and 1 to exit, ignores any other
 * index and emits selectedChanged only when the selection actually changes.
 */
#include "desktop/exit_radio_controller.h"

ExitRadioController::ExitRadioController(ExitType initial, QObject *parent) : QObject(parent), _selected(initial) {}

QStringList ExitRadioController::labels() const
{
    return {exitTypeLabel(ExitType::tray), exitTypeLabel(ExitType::exit)};
}

void ExitRadioController::select(int index)
{
    if (index != 0 && index != 1)
        return;
    const ExitType type = index == 0 ? ExitType::tray : ExitType::exit;
    if (type == _selected)
        return;
    _selected = type;
    emit selectedChanged();
}

#include "moc_exit_radio_controller.cpp"
