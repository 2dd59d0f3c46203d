/*
 * Declares the dialog dismiss-area enumeration, registered with Qt's meta-object system and
 * exposed to QML as an uncreatable type, plus its string formatter.
 */
#pragma once

// DialogDismissArea: how an awaited dialog was closed.

#include <QObject>
#include <QQmlEngine>
#include <QString>

class DialogDismissAreas : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DialogDismissArea)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { mask, cancelButton, confirmButton, closeButton, other };
    Q_ENUM(Value)
};

using DialogDismissArea = DialogDismissAreas::Value;

// "DialogDismissArea.mask", "DialogDismissArea.cancelButton", ...
QString toString(DialogDismissArea area);
