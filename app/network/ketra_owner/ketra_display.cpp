/*
 * Lookup and matching rules for the inspector's screens. A fixed table of HTTP reason phrases is
 * built once and searched by code, a colour is picked by substring tests on the method name, and a
 * precompiled pattern tests for picture addresses.
 */
#include "network/ketra_owner/ketra_display.h"

#include <QRegularExpression>

namespace ketra_owner {

const std::map<int, QString> &KetraDisplay::statusCodes()
{
    // Built on the first call and kept for the process; as a function-local static, it is
    // constructed once even if first calls happen concurrently.
    static const std::map<int, QString> codes{
        {100, QStringLiteral("Continue")},
        {101, QStringLiteral("Switching Protocols")},
        {200, QStringLiteral("OK")},
        {201, QStringLiteral("Created")},
        {202, QStringLiteral("Accepted")},
        {203, QStringLiteral("Non-Authoritative Information")},
        {204, QStringLiteral("No Content")},
        {205, QStringLiteral("Reset Content")},
        {206, QStringLiteral("Partial Content")},
        {300, QStringLiteral("Multiple Choices")},
        {301, QStringLiteral("Moved Permanently")},
        {302, QStringLiteral("Found")},
        {303, QStringLiteral("See Other")},
        {304, QStringLiteral("Not Modified")},
        {307, QStringLiteral("Temporary Redirect")},
        {400, QStringLiteral("Bad Request")},
        {401, QStringLiteral("Unauthorized")},
        {402, QStringLiteral("Payment Required")},
        {403, QStringLiteral("Forbidden")},
        {404, QStringLiteral("Not Found")},
        {405, QStringLiteral("Method Not Allowed")},
        {406, QStringLiteral("Not Acceptable")},
        {407, QStringLiteral("Proxy Authentication Required")},
        {408, QStringLiteral("Request Timeout")},
        {409, QStringLiteral("Conflict")},
        {410, QStringLiteral("Gone")},
        {411, QStringLiteral("Length Required")},
        {412, QStringLiteral("Precondition Failed")},
        {413, QStringLiteral("Payload Too Large")},
        {414, QStringLiteral("URI Too Long")},
        {415, QStringLiteral("Unsupported Media Type")},
        {416, QStringLiteral("Range Not Satisfiable")},
        {417, QStringLiteral("Expectation Failed")},
        {418, QStringLiteral("I'm a teapot")},
        {426, QStringLiteral("Upgrade Required")},
        {500, QStringLiteral("Internal Server Error")},
        {501, QStringLiteral("Not Implemented")},
        {502, QStringLiteral("Bad Gateway")},
        {503, QStringLiteral("Service Unavailable")},
        {504, QStringLiteral("Gateway Time-out")},
        {505, QStringLiteral("HTTP Version Not Supported")},
    };
    return codes;
}

std::optional<QString> KetraDisplay::statusPhrase(int code)
{
    const auto &codes = statusCodes();
    auto it = codes.find(code);
    if (it == codes.end())
        return std::nullopt;
    return it->second;
}

QColor KetraDisplay::methodColor(const QString &method)
{
    // Lower-casing makes "GET" and "Get" match alike. The tests look for substrings, taken in this
    // order, and the first match decides; so "POST" fails the first two tests and is decided by
    // the third.
    const QString lower = method.toLower();
    if (lower.contains(QLatin1String("get")))
        return QColor(0xFF6D4C41u); // brown 600
    if (lower.contains(QLatin1String("put")))
        return QColor(0xFF0D47A1u); // blue 900
    if (lower.contains(QLatin1String("post")))
        return QColor(0xFF00796Bu); // teal 700
    if (lower.contains(QLatin1String("patch")))
        return QColor(0xFF000000u);
    if (lower.contains(QLatin1String("delete")))
        return QColor(0xFFF44336u); // red
    // A method containing none of the five words, including an empty one, gets this colour.
    return QColor(0xFFFFAB40u);     // orange accent
}

bool KetraDisplay::isImageUrl(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(R"((http(s?):)([/|.|\w|\s|-])*\.(?:jpg|gif|png))"));
    return pattern.match(text).hasMatch();
}

} // namespace ketra_owner
