#pragma once

// ketra_owner::MYOwnerKetraInterceptor: the in-house HTTP package's copy of
// the request recorder, the one stage of every client of the package
// (MYHttpClient makes one for itself). It records into the package's copy of
// the inspector's storage, which the application hands to the package (the
// usage events' tracker passes it to each client it makes); without one it
// records nothing.
//
// At each answer and each failure it reads the storage's settings (stored
// settings become that copy's current ones; the package's copy switches no
// texts), and while a switch of that copy is on it stores the exchange as an
// inspector record: the answer's body as it was read (decoded JSON, else its
// text), or for a failure its answer's text decoded as a JSON object (else an
// empty object), the status (-1 when none), the request's options, its data
// (decoded JSON, else its text), its headers (secrets as "***") and the time
// it entered the stage. Whatever fails in its own work is logged and changes
// nothing for the caller.

#include "my_http_client/ketra_owner/api_response.h"
#include "my_http_client/ketra_owner/record_text.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace ketra_owner {

class SharedPreferencesManager;

class MYOwnerKetraInterceptor {
public:
    using Json = nlohmann::ordered_json;

    // The name the records give as the HTTP client library.
    static constexpr const char *kClientLibrary = "QtNetwork";

    // One request as the client sends it.
    struct Request {
        KetraTimePoint start;
        QString method;
        QString baseUrl;
        // As the caller gave it (a full address possibly with a query).
        QString path;
        TextEntries headers;
        QString contentType;
        // The name of the expected answer type: json, stream, plain, bytes.
        QString responseType;
        QByteArray data;
        std::optional<std::chrono::milliseconds> connectTimeout;
        std::optional<std::chrono::milliseconds> sendTimeout;
        std::optional<std::chrono::milliseconds> receiveTimeout;
    };

    explicit MYOwnerKetraInterceptor(std::shared_ptr<SharedPreferencesManager> storage);

    // When a request enters the stage.
    static KetraTimePoint onRequest();
    // An answer with a status of 200 to 299 and its body as read.
    QCoro::Task<> onResponse(Request request, int statusCode, Json body);
    // A failure: the status of its answer (-1 for none) and that answer's
    // body (none when no answer came).
    QCoro::Task<> onError(Request request, int statusCode, std::optional<QByteArray> answerBody);

    // The record of one exchange.
    static ApiResponse record(const Request &request, int statusCode, Json body);

private:
    QCoro::Task<> _recordExchange(Request request, int statusCode, Json body);

    std::shared_ptr<SharedPreferencesManager> _storage;
};

} // namespace ketra_owner
