#pragma once

// QuickView: small text helpers for QML. textSpan gives a span of rich text
// (size 12, the colour); with a link it becomes a tappable link, which a Text
// reports through linkActivated(link) and shows with the pointer cursor.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

class QuickView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    static QString textSpan(const QString &text, const QColor &color, const QString &link = {}, qreal size = 12);
    Q_INVOKABLE QString span(const QString &text, const QColor &color, const QString &link = {}, qreal size = 12) const
    {
        return textSpan(text, color, link, size);
    }
};
