/*
 * Builds HTML spans for QML rich text. The text and the link are HTML-escaped, and colours are
 * written as CSS hex or rgba().
 */
#include "widgets/chrome/quick_view.h"

namespace {

QString cssColor(const QColor &color)
{
    // Opaque colours use "#rrggbb"; any other alpha uses rgba() with alpha in the range 0 to 1,
    // e.g. alpha 128 gives about 0.502.
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

QString QuickView::textSpan(const QString &text, const QColor &color, const QString &link, qreal size)
{
    const QString style =
        QStringLiteral("font-size:%1px; color:%2; text-decoration:none").arg(QString::number(size), cssColor(color));
    const QString body = text.toHtmlEscaped();
    if (link.isEmpty())
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, body);
    return QStringLiteral("<a href=\"%1\" style=\"%2\">%3</a>").arg(link.toHtmlEscaped(), style, body);
}

#include "moc_quick_view.cpp"
