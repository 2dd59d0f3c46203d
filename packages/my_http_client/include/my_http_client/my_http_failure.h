#pragma once

// MYHttpFailure: why a request of the in-house client did not give an answer
// with a status of 200 to 299. A transport failure has a kind and may carry
// the HTTP status of an answer outside 200 to 299 and whether its cause was an
// OS socket error; the other types are errors raised outside the HTTP stack.

#include <vrel_async/transport_kind.h>

#include <QNetworkReply>
#include <QString>

#include <optional>

using MYFailureKind = vrel::async::TransportKind;

struct MYHttpFailure {
    enum class Type { transport, socket, timeout, protocol, other };

    Type type = Type::other;
    MYFailureKind kind = MYFailureKind::unknown; // transport failures only
    bool causeIsSocketError = false;             // transport failures only
    std::optional<int> httpStatus;               // badResponse only
    QString message;

    static MYHttpFailure transport(MYFailureKind kind, const QString &message, bool causeIsSocketError = false,
                                   std::optional<int> httpStatus = std::nullopt);
    static MYHttpFailure socket(const QString &message);
    static MYHttpFailure timeout(const QString &message);
    static MYHttpFailure protocol(const QString &message);
    static MYHttpFailure other(const QString &message);

    // The transport failure of a reply that ended with `error` before any
    // HTTP status was received and that the client did not abort itself.
    static MYHttpFailure forNetworkError(QNetworkReply::NetworkError error, const QString &errorString);
};
