/*
 * Builds MYHttpFailure values through one factory per failure type, each setting the type and
 * message. Transport failures also carry a kind, a socket-cause flag and an optional HTTP status.
 * forNetworkError sorts Qt's reply errors into transport kinds.
 */
#include "my_http_client/my_http_failure.h"

// The only factory that sets kind, causeIsSocketError and httpStatus; the others leave them at
// their defaults.
MYHttpFailure MYHttpFailure::transport(MYFailureKind kind, const QString &message, bool causeIsSocketError,
                                       std::optional<int> httpStatus)
{
    MYHttpFailure failure;
    failure.type = Type::transport;
    failure.kind = kind;
    failure.causeIsSocketError = causeIsSocketError;
    failure.httpStatus = httpStatus;
    failure.message = message;
    return failure;
}

MYHttpFailure MYHttpFailure::socket(const QString &message)
{
    MYHttpFailure failure;
    failure.type = Type::socket;
    failure.message = message;
    return failure;
}

MYHttpFailure MYHttpFailure::timeout(const QString &message)
{
    MYHttpFailure failure;
    failure.type = Type::timeout;
    failure.message = message;
    return failure;
}

MYHttpFailure MYHttpFailure::protocol(const QString &message)
{
    MYHttpFailure failure;
    failure.type = Type::protocol;
    failure.message = message;
    return failure;
}

MYHttpFailure MYHttpFailure::other(const QString &message)
{
    MYHttpFailure failure;
    failure.type = Type::other;
    failure.message = message;
    return failure;
}

// Only direct connection failures set the socket-cause flag, which _getErrorMessage turns into
// code -1008. Proxy failures are connection errors without it, and any error not listed becomes
// unknown.
MYHttpFailure MYHttpFailure::forNetworkError(QNetworkReply::NetworkError error, const QString &errorString)
{
    // The same reading of Qt's network errors as the service API client's.
    using E = QNetworkReply;
    switch (error) {
    case E::ConnectionRefusedError:
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::RemoteHostClosedError:
    case E::HostNotFoundError:
    case E::UnknownNetworkError:
    case E::BackgroundRequestNotAllowedError:
        return transport(MYFailureKind::connectionError, errorString, true);
    case E::TimeoutError:
    case E::ProxyTimeoutError:
        return transport(MYFailureKind::connectionTimeout, errorString);
    case E::SslHandshakeFailedError:
        return transport(MYFailureKind::badCertificate, errorString);
    case E::OperationCanceledError:
        return transport(MYFailureKind::cancel, errorString);
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return transport(MYFailureKind::connectionError, errorString);
    default:
        return transport(MYFailureKind::unknown, errorString);
    }
}
