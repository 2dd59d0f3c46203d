#pragma once

// Layout checks of a built view, in scene coordinates:
//  - sceneRectOf(item): where the item lies in its window;
//  - partsOutside(box): every shown item under `box` that leaves box's rect
//    by more than half a pixel, named by its objectName, else its class and
//    text. An item that clips is checked itself, not what it clips (content
//    that scrolls inside a box may lie beyond it); items without a size and
//    hidden branches are left out.

#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

inline QRectF sceneRectOf(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline QString layoutNameOf(const QQuickItem *item)
{
    if (!item->objectName().isEmpty())
        return item->objectName();
    QString name = QString::fromLatin1(item->metaObject()->className());
    const QString text = item->property("text").toString();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + text + QLatin1Char('"');
    return name;
}

inline void collectPartsOutside(const QQuickItem *item, const QRectF &box, QStringList *outside)
{
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        const QRectF rect = sceneRectOf(child);
        if (rect.width() > 0 && rect.height() > 0 && !box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(rect)) {
            *outside << layoutNameOf(child) + QStringLiteral(" at (%1, %2, %3 x %4)")
                                                  .arg(rect.x())
                                                  .arg(rect.y())
                                                  .arg(rect.width())
                                                  .arg(rect.height());
        }
        if (!child->clip())
            collectPartsOutside(child, box, outside);
    }
}

inline QStringList partsOutside(const QQuickItem *box)
{
    QStringList outside;
    collectPartsOutside(box, sceneRectOf(box), &outside);
    return outside;
}
