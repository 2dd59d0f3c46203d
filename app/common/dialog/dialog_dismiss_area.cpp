/*
 * Builds "DialogDismissArea.<name>" from the Qt meta-enum key; a value without a key gives an
 * empty name.
 */
#include "common/dialog/dialog_dismiss_area.h"

#include <QMetaEnum>

QString toString(DialogDismissArea area)
{
    const char *name = QMetaEnum::fromType<DialogDismissArea>().valueToKey(area);
    return QStringLiteral("DialogDismissArea.") + QString::fromLatin1(name != nullptr ? name : "");
}

#include "moc_dialog_dismiss_area.cpp"
