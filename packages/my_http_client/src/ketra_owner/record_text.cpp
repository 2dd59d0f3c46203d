/*
 * Renders name-value lists as brace-enclosed text, hides the values of authorization and timestamp
 * headers, and lists the query items of a URL the same way.
 */
#include "my_http_client/ketra_owner/record_text.h"

#include <QStringList>
#include <QUrlQuery>

namespace ketra_owner {

QString mapText(const TextEntries &entries)
{
    QStringList parts;
    for (const auto &[name, value] : entries)
        parts.append(name + QStringLiteral(": ") + value);
    // For example, {a: 1, b: 2}; an empty list gives {}.
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString headersText(const TextEntries &headers)
{
    TextEntries shown;
    for (const auto &[name, value] : headers) {
        // Names are compared without regard to case, and matching values are replaced by ***.
        const bool secret = name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) == 0 ||
                            name.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0;
        shown.emplace_back(name, secret ? QStringLiteral("***") : value);
    }
    return mapText(shown);
}

QString queryText(const QUrl &url)
{
    TextEntries entries;
    // Items are fully decoded, and repeated names are kept in their order.
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        entries.emplace_back(name, value);
    return mapText(entries);
}

} // namespace ketra_owner
