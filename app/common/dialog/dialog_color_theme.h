#pragma once

// DialogColorTheme: the colour themes of dialogs (membership while the
// membership page or tab is in front), and the colours each one selects.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

class DialogColorThemes : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DialogColorTheme)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { standard, membership };
    Q_ENUM(Value)
};

using DialogColorTheme = DialogColorThemes::Value;

// "DialogColorTheme.standard", "DialogColorTheme.membership".
QString toString(DialogColorTheme theme);

// The colours of one theme, as the dialog bodies bind them.
struct DialogPalette {
    Q_GADGET
    QML_VALUE_TYPE(dialogPalette)
    Q_PROPERTY(QColor cardBackground MEMBER cardBackground CONSTANT)
    Q_PROPERTY(QColor titleText MEMBER titleText CONSTANT)
    Q_PROPERTY(QColor contentText MEMBER contentText CONSTANT)
    Q_PROPERTY(QColor cancelBackground MEMBER cancelBackground CONSTANT)
    Q_PROPERTY(QColor cancelText MEMBER cancelText CONSTANT)
    Q_PROPERTY(QColor confirmBackground MEMBER confirmBackground CONSTANT)
    Q_PROPERTY(QColor confirmText MEMBER confirmText CONSTANT)
    Q_PROPERTY(QColor neverAgainText MEMBER neverAgainText CONSTANT)
    Q_PROPERTY(QUrl tickSelected MEMBER tickSelected CONSTANT)
    Q_PROPERTY(QUrl tickUnselected MEMBER tickUnselected CONSTANT)
    Q_PROPERTY(QColor link MEMBER link CONSTANT)

public:
    QColor cardBackground;
    QColor titleText;
    QColor contentText;
    QColor cancelBackground;
    QColor cancelText;
    QColor confirmBackground;
    QColor confirmText;
    QColor neverAgainText;
    QUrl tickSelected;
    QUrl tickUnselected;
    QColor link;

    static DialogPalette of(DialogColorTheme theme);
    bool operator==(const DialogPalette &) const = default;
};
