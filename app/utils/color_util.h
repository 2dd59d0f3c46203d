#pragma once

#include <QColor>
#include <QString>

#include <optional>

class ColorUtil {
public:
    // "#RRGGBB" (opaque) or "#AARRGGBB": a leading "#" (every "#" then) is
    // removed, "0xFF" put in front and the lowest 32 bits of that hexadecimal
    // number give alpha, red, green and blue. nullopt for a text that is no
    // hexadecimal number.
    static std::optional<QColor> hexToColor(const QString &text);
};
