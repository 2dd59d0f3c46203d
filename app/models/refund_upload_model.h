#pragma once

// RefundUploadSignature: the service's grant for uploading one evidence file:
// a PUT of the file to uploadUrl with the grant's headers, valid until
// expiresAt (seconds since the Unix epoch) for a file of at most maxFileSize
// bytes; uploadToken names the stored file in the application. The address,
// the headers and the token are credentials: never logged.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

struct RefundUploadSignature {
    using Json = nlohmann::ordered_json;

    QString method;
    QString uploadUrl;
    std::vector<std::pair<QString, QString>> headers;
    QString uploadToken;
    qint64 expiresAt = 0;
    qint64 maxFileSize = 0;

    static std::optional<RefundUploadSignature> fromJson(const Json &json);

    // A PUT (in any case) with an address and a token, before expiresAt.
    bool isUsable(qint64 nowSeconds) const;
    // The same at the library clock's now.
    bool isUsable() const;

    bool operator==(const RefundUploadSignature &) const = default;
};
