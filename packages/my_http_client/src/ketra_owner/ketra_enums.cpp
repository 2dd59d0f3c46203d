/*
 * Gives the lowercase names of HTTP methods and languages, and the same names prefixed with their
 * type, such as "Language.english".
 */
#include "my_http_client/ketra_owner/ketra_enums.h"

namespace ketra_owner {

QString httpMethodName(HttpMethod method)
{
    // HttpMethod::none, and any value outside the listed cases, falls through to "none".
    switch (method) {
    case HttpMethod::get:
        return QStringLiteral("get");
    case HttpMethod::post:
        return QStringLiteral("post");
    case HttpMethod::put:
        return QStringLiteral("put");
    case HttpMethod::patch:
        return QStringLiteral("patch");
    case HttpMethod::delete_:
        return QStringLiteral("delete");
    case HttpMethod::none:
        break;
    }
    return QStringLiteral("none");
}

QString languageName(Language language)
{
    // Any language other than urdu is named english.
    return language == Language::urdu ? QStringLiteral("urdu") : QStringLiteral("english");
}

QString httpMethodText(HttpMethod method)
{
    // For example, HttpMethod::delete_ gives "HttpMethod.delete".
    return QStringLiteral("HttpMethod.") + httpMethodName(method);
}

QString languageText(Language language)
{
    return QStringLiteral("Language.") + languageName(language);
}

} // namespace ketra_owner
