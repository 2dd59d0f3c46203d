/*
 * Parses hex color texts into QColor values.
 */
#include "utils/color_util.h"

std::optional<QColor> ColorUtil::hexToColor(const QString &text)
{
    QString hex = text;
    if (hex.startsWith(QLatin1Char('#')))
        hex.remove(QLatin1Char('#'));
    hex = QStringLiteral("FF") + hex;
    for (QChar c : hex) {
        bool ok = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                  (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!ok)
            return std::nullopt;
    }
    bool ok = false;
    // For example, "#80102030" becomes "FF80102030" and the mask keeps 0x80102030, which is half
    // transparent; more than fourteen digits overflow toULongLong and give nullopt.
    qulonglong value = hex.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(static_cast<QRgb>(value & 0xFFFFFFFFu));
}
