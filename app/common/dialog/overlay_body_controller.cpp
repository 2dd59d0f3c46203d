/*
 * Ties a body controller to its overlay entry: it relays the entry's closing signal, reports
 * closing while unbound or after the entry is gone, and closes the entry only while it is still
 * open.
 */
#include "common/dialog/overlay_body_controller.h"

#include "common/dialog/overlay_service.h"

void OverlayBodyController::bindEntry(OverlayEntry *entry)
{
    _entry = entry;
    if (entry != nullptr)
        connect(entry, &OverlayEntry::closingChanged, this, &OverlayBodyController::closingChanged);
    emit closingChanged();
}

bool OverlayBodyController::isClosing() const
{
    return _entry.isNull() || _entry->isClosing();
}

void OverlayBodyController::closeWith(const QVariant &result)
{
    if (!isClosing())
        _entry->close(result);
}

#include "moc_overlay_body_controller.cpp"
