/*
 * Declares the options a dialog card is built from and the abstract controller that exposes them
 * to QML as constant properties. Subclasses implement the three button actions, and the palette is
 * derived from the stored colour theme on each read.
 */
#pragma once

// DialogCardController: what the standard and the awaited card show. The
// content text is taken once, when the card is made; the theme is the one the
// launcher resolved and does not change while the card is open.

#include "common/dialog/dialog_color_theme.h"
#include "common/dialog/overlay_body_controller.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

// Plain value moved into the controller; the defaults give horizontally centred text, no close
// button and the standard theme.
struct DialogCardOptions {
    QUrl icon;
    QString title;
    QString content;
    // A QML component for the content and its initial properties, returned to QML unchanged.
    QUrl contentWidget;
    QVariantMap contentWidgetProperties;
    QString cancelText;
    QString confirmText;
    bool showCloseButton = false;
    Qt::Alignment textAlign = Qt::AlignHCenter;
    DialogColorTheme colorTheme = DialogColorTheme::standard;
};

// Abstract base of the card controllers; every property is CONSTANT because the options are never
// changed after construction.
class DialogCardController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CommonDialog")
    Q_PROPERTY(QUrl icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString content READ content CONSTANT)
    Q_PROPERTY(QUrl contentWidget READ contentWidget CONSTANT)
    Q_PROPERTY(QVariantMap contentWidgetProperties READ contentWidgetProperties CONSTANT)
    Q_PROPERTY(bool hasCancel READ hasCancel CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(QString confirmText READ confirmText CONSTANT)
    Q_PROPERTY(bool showCloseButton READ showCloseButton CONSTANT)
    Q_PROPERTY(int textAlign READ textAlign CONSTANT)
    Q_PROPERTY(DialogColorThemes::Value colorTheme READ colorTheme CONSTANT)
    Q_PROPERTY(DialogPalette palette READ palette CONSTANT)

public:
    explicit DialogCardController(DialogCardOptions options, QObject *parent = nullptr);

    QUrl icon() const { return _options.icon; }
    QString title() const { return _options.title; }
    QString content() const { return _options.content; }
    QUrl contentWidget() const { return _options.contentWidget; }
    QVariantMap contentWidgetProperties() const { return _options.contentWidgetProperties; }
    // Example: an empty cancelText gives false, so the card has no cancel button; any non-empty
    // text gives true.
    bool hasCancel() const { return !_options.cancelText.isEmpty(); }
    QString cancelText() const { return _options.cancelText; }
    QString confirmText() const { return _options.confirmText; }
    bool showCloseButton() const { return _options.showCloseButton; }
    // The Qt::Alignment flags are exposed to QML as a plain int.
    int textAlign() const { return static_cast<int>(_options.textAlign); }
    DialogColorTheme colorTheme() const { return _options.colorTheme; }
    // Recomputed from the theme on each read instead of being stored.
    DialogPalette palette() const { return DialogPalette::of(_options.colorTheme); }

    // Q_INVOKABLE so QML can call them; each subclass decides whether a press closes the dialog
    // with a result or dismisses it and runs a callback.
    Q_INVOKABLE virtual void confirm() = 0;
    Q_INVOKABLE virtual void cancel() = 0;
    Q_INVOKABLE virtual void closeButton() = 0;

private:
    DialogCardOptions _options;
};
