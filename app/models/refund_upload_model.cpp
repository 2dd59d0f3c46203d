/*
 * Reads the service's upload grant from JSON and decides whether it can still be used at a given
 * second.
 */
#include "models/refund_upload_model.h"

#include "models/refund_fields.h"

#include "vrel_async/clock.h"

std::optional<RefundUploadSignature> RefundUploadSignature::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    refund_fields::Reader read(json);
    RefundUploadSignature grant;
    grant.method = read.text("method");
    grant.uploadUrl = read.text("uploadUrl");
    grant.headers = read.textMap("headers");
    grant.uploadToken = read.text("uploadToken");
    grant.expiresAt = read.count("expiresAt");
    grant.maxFileSize = read.count("maxFileSize");
    // Checked once, after all six keys are read. If the reader reports a failure, the whole grant
    // is dropped.
    if (!read.ok())
        return std::nullopt;
    return grant;
}

bool RefundUploadSignature::isUsable(qint64 nowSeconds) const
{
    // The expiry is exclusive: with expiresAt 1000, second 999 is usable and second 1000 is not.
    return method.toUpper() == QLatin1String("PUT") && !uploadUrl.isEmpty() && !uploadToken.isEmpty() &&
           nowSeconds < expiresAt;
}

bool RefundUploadSignature::isUsable() const
{
    // Integer division truncates milliseconds to whole seconds, so 1999 ms counts as second 1.
    return isUsable(vrel::async::Clock::instance().epochMs() / 1000);
}
