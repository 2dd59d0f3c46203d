#include "utils/string_utils.h"

#include "utils/log.h"
#include "vrel_async/clock.h"

#include <QDateTime>
#include <QTextBoundaryFinder>

std::optional<qint64> StringUtils::parseInt(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return std::nullopt;
    for (QChar c : t) {
        bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool hexLetter =
            (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(base == 16 && hexLetter))
            return std::nullopt;
    }
    bool ok = false;
    qint64 value = t.toLongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

qint64 StringUtils::stringToIntWithDefault(const QString &text, qint64 defaultValue)
{
    return parseInt(text).value_or(defaultValue);
}

QString StringUtils::getCurrentTimestampString()
{
    return QString::number(vrel::async::Clock::instance().epochMs());
}

QString StringUtils::formatServerDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    QString iso = text.trimmed();
    // "2024-01-02 03:04:05" is ISO 8601 with a blank for the "T".
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime dateTime = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dateTime.isValid()) {
        Log::e(QStringLiteral("[StringUtils] 日期格式错误: ") + text);
        return QStringLiteral("");
    }
    return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

int StringUtils::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString StringUtils::limitCharacters(const QString &text, const QString &previous, int maxCharacters)
{
    if (characterCount(text) <= maxCharacters)
        return text;
    if (characterCount(previous) >= maxCharacters)
        return previous;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < maxCharacters; ++i)
        end = finder.toNextBoundary();
    return text.left(end);
}
