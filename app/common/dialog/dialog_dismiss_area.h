#pragma once

// DialogDismissArea: how an awaited dialog was closed.

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace DialogDismissAreas {
Q_NAMESPACE
QML_NAMED_ELEMENT(DialogDismissArea)

enum Value : int { mask, cancelButton, confirmButton, closeButton, other };
Q_ENUM_NS(Value)

} // namespace DialogDismissAreas

using DialogDismissArea = DialogDismissAreas::Value;

// "DialogDismissArea.mask", "DialogDismissArea.cancelButton", ...
QString toString(DialogDismissArea area);
