#pragma once

// The settings of an in-house HTTP client and of one of its requests.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <map>
#include <optional>

// The media type a request body is sent as (getContentType).
enum class MYContentType { text, json, binary, html, xml, formUrlEncodedContentType };

// How the answer body is read: decoded JSON, a byte stream, text, or bytes.
enum class MYResponseType { json, stream, plain, bytes };

using MYHttpHeaders = std::map<QString, QString>;

// The settings of one client; every field may be absent.
struct MYHttpConfig {
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // Absent means empty.
    std::optional<QString> baseUrl;
    // Sent with every request.
    std::optional<MYHttpHeaders> headers;
    std::optional<MYContentType> contentType;
    std::optional<MYResponseType> responseType;
};

// The settings of one request. Of its fields a request uses baseUrl, headers,
// sendTimeout, receiveTimeout, contentType and responseType.
struct MYHttpOption : MYHttpConfig {};

struct MYHttpRequest {
    // Resolved against the base URL; a full http(s) URL is used as it is.
    QString path;
    // The body, sent unchanged.
    QByteArray data;
    MYHttpOption option;
};
