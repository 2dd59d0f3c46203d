#pragma once

// ketra_owner::ApiResponse: one HTTP exchange recorded for the request
// inspector. Immutable; a record that is selected on the list is a new record
// (copyWith). Two records are the same record when their request times are
// equal.
//
// The JSON form (toJson) has 19 keys in a fixed order; sizes are written with
// a fraction (2.0). fromJson takes the keys in any order and throws
// std::invalid_argument when a required key is missing or of another type
// (a size written without a fraction, or one that is not finite, is such a
// key); `checked` and `clientLibrary` may be missing or null (false, "N/A").
// toJson throws std::invalid_argument for a record that fromJson would
// refuse: a time outside the years 1 to 9999 (no four-digit year) or a size
// that is not finite (JSON has no such number).

#include "my_http_client/ketra_owner/ketra_time.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace ketra_owner {

class ApiResponse {
public:
    using Json = nlohmann::ordered_json;

    KetraTimePoint requestTime;
    KetraTimePoint responseTime;
    QString baseUrl;
    QString path;
    QString method;
    qint64 statusCode = -1;
    double requestSize = 2.0;
    double responseSize = 2.0;
    Json request;
    Json body;
    std::optional<QString> contentType;
    QString headers;
    qint64 sendTimeout = 0;
    QString responseType;
    qint64 receiveTimeout = 0;
    QString queryParameters;
    qint64 connectionTimeout = 0;
    bool checked = false;
    QString clientLibrary;

    static ApiResponse fromJson(const Json &json);
    Json toJson() const;

    ApiResponse copyWith(bool checked) const;

    // The body and the request as JSON text indented by five blanks a level.
    QString prettyJson() const;
    QString prettyJsonRequest() const;
    // The plain-text report of the record (overview, request, response).
    QString toString() const;

    // The text by which the list names and deletes the record.
    QString requestTimeText() const { return KetraTime::toRequestTimeText(requestTime); }

    bool operator==(const ApiResponse &other) const { return requestTime == other.requestTime; }
    // The request time in milliseconds since the Unix epoch.
    qint64 hash() const { return KetraTime::toEpochMilliseconds(requestTime); }
};

} // namespace ketra_owner
