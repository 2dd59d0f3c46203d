#pragma once

// DialogIconController: the card with a picture on top (a success message).
// Its one button closes the dialog with confirmButton. It keeps the standard
// colours whatever the theme.

#include "common/dialog/overlay_body_controller.h"

#include <QString>

class DialogIconController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its launcher")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(QString buttonText READ buttonText CONSTANT)

public:
    // `content` is rich text.
    DialogIconController(QString title, QString content, QString buttonText, QObject *parent = nullptr);

    QString title() const { return _title; }
    QString content() const { return _content; }
    QString buttonText() const { return _buttonText; }

    Q_INVOKABLE void confirm();

private:
    QString _title;
    QString _content;
    QString _buttonText;
};
