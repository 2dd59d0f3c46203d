#pragma once

// EncryptInterceptor: the envelope stage of every encrypted client.
//
// On the way out it merges the public device map into a map body (a device
// entry replaces a caller entry of the same name in its place; no body or the
// empty text becomes the device map alone; a list is sent without it),
// encrypts the compact JSON under the key of the request's `timestamp` header
// and sends the base64 text as the body. A non-empty text body is taken as
// already encrypted and sent unchanged. A request whose body cannot be
// encrypted is never sent: it fails with kind unknown, "Encrypt failed".
//
// On the way back it decrypts the envelope's `data` under the key of the
// answer's own `timestamp` and puts the decoded JSON in its place; an answer
// that cannot be read that way fails with kind unknown, "Response Encrypt
// Failed".
//
// While the log switch is on, both directions are logged as boxes, with
// credentials masked (the request box gives only the length of the encrypted
// body: together with the timestamp it would undo the masking).

#include "network/http_client.h"

#include <nlohmann/json.hpp>

class EncryptInterceptor : public Interceptor {
public:
    QCoro::Task<RequestStep> onRequest(HttpRequest request) override;
    QCoro::Task<ResponseStep> onResponse(HttpResponse response) override;

private:
    friend class EncryptInterceptorTestAccess;

    // JSON text re-encoded with an indent of two spaces; a text that is not
    // JSON as it is, cut to 1000 characters + "...[text truncated]".
    static QString _formatJson(const QString &text);
    static void _logRequest(const HttpRequest &request, const nlohmann::ordered_json &plainValue,
                            const QString &outgoingBody, const QString &timestamp);
    static void _logResponse(const HttpResponse &response, const std::optional<nlohmann::ordered_json> &body,
                             const QString &timestamp, const QString &requestTimestamp);
};
