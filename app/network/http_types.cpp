/*
 * Implements the header lookups of a request and the constructors and log text of a failure.
 * Header names match case-insensitively through one helper, so lookup, replacement and removal all
 * agree on which entries share a name. Each failure constructor sets the type and a fixed type
 * name that toString falls back on. A transport failure can also hold a cause, whose own text
 * toString appends recursively.
 */
#include "network/http_types.h"

namespace {

// Uses Qt's case-insensitive comparison, so "content-type" and "Content-Type" count as the same
// name.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Returns the value of the first entry whose name matches, so later duplicates are never seen;
// nullopt when no entry matches.
std::optional<QByteArray> HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return std::nullopt;
}

// Replaces only the first matching entry, in place, keeping its position and its original spelling
// of the name; later duplicates stay as they were. With no match the header is appended at the
// end, so the send order of the others is kept.
void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &[key, current] : headers) {
        if (sameName(key, name)) {
            current = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void HttpRequest::removeHeader(const QByteArray &name)
{
    // Removes every matching entry, duplicates included.
    std::erase_if(headers, [&](const auto &entry) { return sameName(entry.first, name); });
}

QString transportKindName(TransportKind kind)
{
    switch (kind) {
    case TransportKind::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case TransportKind::sendTimeout:
        return QStringLiteral("sendTimeout");
    case TransportKind::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case TransportKind::badCertificate:
        return QStringLiteral("badCertificate");
    case TransportKind::badResponse:
        return QStringLiteral("badResponse");
    case TransportKind::cancel:
        return QStringLiteral("cancel");
    case TransportKind::connectionError:
        return QStringLiteral("connectionError");
    // unknown breaks out to the final return, which also covers any value outside the listed
    // enumerators.
    case TransportKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

HttpFailure HttpFailure::transport(TransportKind kind, const QString &message, std::optional<HttpFailure> cause,
                                   std::optional<HttpResponse> response)
{
    HttpFailure failure;
    failure.type = Type::transport;
    failure.kind = kind;
    failure.message = message;
    failure.typeName = QStringLiteral("TransportFailure");
    // The cause is moved into a shared const object, so copies of this failure all point at one
    // cause.
    if (cause)
        failure.cause = std::make_shared<const HttpFailure>(std::move(*cause));
    failure.response = std::move(response);
    return failure;
}

HttpFailure HttpFailure::socket(std::optional<int> osErrorCode, const QString &message)
{
    HttpFailure failure;
    failure.type = Type::socket;
    failure.osErrorCode = osErrorCode;
    failure.message = message;
    failure.typeName = QStringLiteral("SocketException");
    return failure;
}

HttpFailure HttpFailure::timeout(const QString &message)
{
    HttpFailure failure;
    failure.type = Type::timeout;
    failure.message = message;
    failure.typeName = QStringLiteral("TimeoutException");
    return failure;
}

HttpFailure HttpFailure::protocol(const QString &message)
{
    HttpFailure failure;
    failure.type = Type::protocol;
    failure.message = message;
    failure.typeName = QStringLiteral("HttpException");
    return failure;
}

HttpFailure HttpFailure::other(const QString &message, const QString &typeName)
{
    HttpFailure failure;
    failure.type = Type::other;
    failure.message = message;
    failure.typeName = typeName;
    return failure;
}

// Only a transport failure that carries an answer has a status. For example, a badResponse with a
// 503 answer gives 503, while a socket error gives nullopt.
std::optional<int> HttpFailure::httpStatus() const
{
    if (type == Type::transport && response)
        return response->statusCode;
    return std::nullopt;
}

QString HttpFailure::toString() const
{
    switch (type) {
    case Type::transport: {
        QString text = QStringLiteral("TransportFailure [") + transportKindName(kind) + QLatin1Char(']');
        // The URL drops user info and query, so credentials and query parameters stay out of the
        // log line.
        if (response)
            text += QStringLiteral(" status ") + QString::number(response->statusCode) + QStringLiteral(" ") +
                    response->request.url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
        if (!message.isEmpty())
            text += QStringLiteral(": ") + message;
        if (cause)
            text += QStringLiteral(" (cause: ") + cause->toString() + QLatin1Char(')');
        return text;
    }
    case Type::socket:
        // The errno suffix appears only when an OS code is known.
        return QStringLiteral("SocketException: ") + message +
               (osErrorCode ? QStringLiteral(" (OS Error: errno = ") + QString::number(*osErrorCode) + QLatin1Char(')')
                            : QString());
    // These three share the generic form "typeName: message".
    case Type::timeout:
    case Type::protocol:
    case Type::other:
        break;
    }
    return typeName + QStringLiteral(": ") + message;
}
