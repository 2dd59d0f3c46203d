/*
 * Maps a content type choice to the Content-Type header value sent with each request.
 */
#include "my_http_client/request_utils.h"

QString getContentType(std::optional<MYContentType> type)
{
    // An unset type means JSON, and a value outside the enum also gets the JSON header; text types
    // carry charset=utf-8, while binary and form-encoded types carry none.
    switch (type.value_or(MYContentType::json)) {
    case MYContentType::text:
        return QStringLiteral("text/plain; charset=utf-8");
    case MYContentType::json:
        return QStringLiteral("application/json; charset=utf-8");
    case MYContentType::binary:
        return QStringLiteral("application/octet-stream");
    case MYContentType::html:
        return QStringLiteral("text/html; charset=utf-8");
    case MYContentType::xml:
        return QStringLiteral("text/xml; charset=utf-8");
    case MYContentType::formUrlEncodedContentType:
        return QStringLiteral("application/x-www-form-urlencoded");
    }
    return QStringLiteral("application/json; charset=utf-8");
}
