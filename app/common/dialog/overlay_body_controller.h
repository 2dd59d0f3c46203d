#pragma once

// OverlayBodyController: the base of the C++ side of a dialog body. The
// overlay hands it its entry when the dialog is shown; the body closes its
// dialog through it.

#include "common/dialog/overlay_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariant>

class OverlayBodyController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A body's controller is made by its launcher")
    Q_PROPERTY(bool closing READ isClosing NOTIFY closingChanged)

public:
    using QObject::QObject;

    void bindEntry(OverlayEntry *entry);
    OverlayEntry *entry() const { return _entry; }
    bool isClosing() const;

protected:
    // Closes the dialog through the overlay with `result`; nothing once closing.
    void closeWith(const QVariant &result);

signals:
    void closingChanged();

private:
    QPointer<OverlayEntry> _entry;
};
