#pragma once

// The values that travel through the HTTP client (http_client.h): a request, an
// answer, and a failure. A failure is a plain value so that it can be
// classified (HttpUtils::getErrorMessage and friends), logged and carried as
// the cause of another failure.
//
// A failure is one of:
//  - a transport failure of the HTTP client, with a kind, an optional answer
//    (with its HTTP status), an optional cause and an optional message;
//  - an OS socket error, with an optional OS error code;
//  - a time-out error raised outside the HTTP client;
//  - an HTTP protocol error of the HTTP stack, with a message;
//  - any other error.
// Each also says where it happened (HttpFailure::Where), which decides whether
// it tells anything about the origin and whether the request may be sent again.

#include "vrel_async/cancel_token.h"
#include "vrel_async/transport_kind.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

// The parts of a multipart form as the request recorder shows them: each
// field's name and value, then each file's field name and file name, in form
// order (the parts themselves travel in the QHttpMultiPart of the request).
struct HttpFormParts {
    std::vector<std::pair<QString, QString>> fields;
    std::vector<std::pair<QString, QString>> files;
};

struct HttpRequest {
    QByteArray method = "POST";
    QUrl url;
    // In the order they are sent.
    HttpHeaders headers;
    // Absent, or a JSON value: a map or list is sent as compact JSON, a text
    // is sent as its raw UTF-8 bytes (not quoted).
    std::optional<nlohmann::ordered_json> body;
    // A multipart form's parts, for a request that sends one.
    std::optional<HttpFormParts> form;
    std::optional<vrel::async::CancelToken> cancelToken;
    // The Authorization is a login token of the caller's own, not the user's:
    // the token stage leaves its answers to the caller.
    bool ownLoginToken = false;
    // When the request entered the request recorder's stage (the developer
    // tools' inspector); never sent. Each request keeps its own.
    std::optional<std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>> recorderStart;

    // Header names compare without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

struct HttpResponse {
    // The request as it was sent (after the request stages).
    HttpRequest request;
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray rawBody;
    // Absent for an empty body; the decoded JSON when the body is JSON, else
    // the body as a text.
    std::optional<nlohmann::ordered_json> body;
};

using TransportKind = vrel::async::TransportKind;

// The kind's name as it travels in diagnosis texts ("connectionTimeout", ...).
QString transportKindName(TransportKind kind);

struct HttpFailure {
    enum class Type { transport, socket, timeout, protocol, other };
    // Where the request failed:
    //  - client: in the client itself, before anything was sent (a request
    //    stage, the address) or while reading an answer that came (a response
    //    stage); it says nothing about the origin;
    //  - connect: on the way to the server (name lookup, connect, TLS
    //    handshake, the connect time limit); the server never saw the request;
    //  - exchange: after the request went out, or may have (sending, waiting
    //    for or receiving the answer, an HTTP status outside 200 to 299); the
    //    server may have acted on it.
    enum class Where { client, connect, exchange };

    Type type = Type::other;
    Where where = Where::exchange;
    TransportKind kind = TransportKind::unknown; // transport failures only
    std::optional<HttpResponse> response;        // transport failures only
    // The request as it left the request stages; set by the client before
    // the error stages run (absent for a failure made outside a client).
    std::shared_ptr<const HttpRequest> request;
    std::shared_ptr<const HttpFailure> cause; // transport failures only
    std::optional<int> osErrorCode;           // socket errors only
    QString message;
    // The failure's type name, as a diagnosis text names an error that is
    // neither a transport failure nor a socket or time-out error.
    QString typeName;

    static HttpFailure transport(TransportKind kind, const QString &message,
                                 std::optional<HttpFailure> cause = std::nullopt,
                                 std::optional<HttpResponse> response = std::nullopt);
    static HttpFailure socket(std::optional<int> osErrorCode, const QString &message);
    static HttpFailure timeout(const QString &message);
    static HttpFailure protocol(const QString &message);
    static HttpFailure other(const QString &message, const QString &typeName = QStringLiteral("Exception"));

    bool isTransport() const { return type == Type::transport; }
    // This failure, marked as having happened at `place`.
    HttpFailure at(Where place) &&
    {
        where = place;
        return std::move(*this);
    }
    std::optional<int> httpStatus() const;

    // One line for logs: kinds, statuses, codes and messages, never headers
    // or bodies.
    QString toString() const;
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;
