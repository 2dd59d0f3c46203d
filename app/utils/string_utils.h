#pragma once

// Text and number routines shared by the whole library.

#include <QString>

#include <optional>

class StringUtils {
public:
    // True when the text is absent (null) or empty.
    static bool isEmpty(const QString &text) { return text.isEmpty(); }
    static bool isNotEmpty(const QString &text) { return !text.isEmpty(); }

    // Decimal with an optional sign, or hexadecimal after "0x" (blanks around
    // the number are ignored); `defaultValue` when absent, empty or not a number.
    static qint64 stringToIntWithDefault(const QString &text, qint64 defaultValue);

    // Milliseconds since the Unix epoch (library clock), as decimal text.
    static QString getCurrentTimestampString();

    // An ISO 8601 date-time written as "yyyy-MM-dd HH:mm:ss" in the zone it was
    // written in (no conversion). Empty for an empty text; a text that is no
    // date gives the empty text and an error line (server data must never
    // break a screen).
    static QString formatServerDate(const QString &text);

    // The integer of a text, nullopt when it is not one (rules above).
    static std::optional<qint64> parseInt(const QString &text);

    // The number of user-perceived characters (grapheme clusters): an emoji
    // with a skin tone is one.
    static int characterCount(const QString &text);
    // `text` within `maxCharacters` user-perceived characters: unchanged when
    // it fits; otherwise `previous` when that is already full, else `text` cut.
    static QString limitCharacters(const QString &text, const QString &previous, int maxCharacters);
};

class SafeIntParser {
public:
    // The text read as an integer; 0 when it is not one.
    static qint64 parse(const QString &text) { return StringUtils::stringToIntWithDefault(text, 0); }
};
