/*
 * Checks for and masks phone numbers and masks IP-like texts, leaving input that does not fit
 * unchanged.
 */
#include "extension/string_extension.h"

#include <QRegularExpression>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

bool isPhoneNum(const QString &text)
{
    // Eleven digits: a 1, then a digit from 3 to 9, then nine more.
    static const QRegularExpression pattern(QStringLiteral("^1[3-9][0-9]{9}$"));
    return pattern.match(text).hasMatch();
}

QString desensitizePhoneNum(const QString &text)
{
    if (!isPhoneNum(text))
        return text;
    // Example: "13812345678" becomes "138****5678".
    return text.left(3) + QStringLiteral("****") + text.mid(7);
}

QString hidePhoneNum(const QString &text)
{
    // Only the first run of digits is kept and masked; any text after that run is dropped.
    // Example: "Tel: 13812345678" becomes "Tel: 138****5678".
    qsizetype start = 0;
    while (start < text.size() && !isAsciiDigit(text.at(start)))
        ++start;
    if (start == text.size())
        return text;
    qsizetype end = start;
    while (end < text.size() && isAsciiDigit(text.at(end)))
        ++end;
    QString digits = text.mid(start, end - start);
    // A run shorter than 7 digits is shown unchanged.
    QString shown = digits.size() >= 7 ? digits.left(3) + QStringLiteral("****") + digits.mid(7) : digits;
    return text.left(start) + shown;
}

QString desensitizeIp(const QString &text)
{
    if (!text.contains(QLatin1Char('.')))
        return text;
    qsizetype first = text.indexOf(QLatin1Char('.'));
    qsizetype last = text.lastIndexOf(QLatin1Char('.'));
    return text.left(first) + QStringLiteral(".**.**.") + text.mid(last + 1);
}
