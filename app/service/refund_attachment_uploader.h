#pragma once

// RefundAttachmentUploader: sends one evidence file to the address of the
// service's upload grant: a PUT of the file, streamed from disk, with the
// grant's headers and Content-Length, on a network manager of its own (not
// the API client: no envelope, no login token, no failover), closed when the
// upload ends. A status from 200 to 299 is success.
//
// Refused without a request: a grant that is not usable (RefundUploadSignature
// ::isUsable), a file that is empty, unreadable or larger than the grant
// allows, and an address that is not https with a host (a grant must not
// make the client write a local file or send the evidence in the clear).
// Redirects are not followed.
//
// Time limits (on the library clock): kConnectLimit to reach the host,
// kSendLimit to send the whole file, kReceiveLimit of silence while the answer
// comes in. A cancelled token aborts the upload (false).
//
// The address, the headers and the token are never logged. Holds no state;
// main thread only.

#include "models/refund_upload_model.h"
#include "vrel_async/cancel_token.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class RefundAttachmentUploader {
public:
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    static constexpr std::chrono::milliseconds kConnectLimit{20'000};
    static constexpr std::chrono::milliseconds kSendLimit{600'000};
    static constexpr std::chrono::milliseconds kReceiveLimit{60'000};

    // Whether `url` is an address an upload may go to.
    static bool isAllowedAddress(const QString &url);

    QCoro::Task<bool> upload(QString filePath, RefundUploadSignature grant, Progress onSendProgress,
                             std::optional<vrel::async::CancelToken> cancel = std::nullopt) const;
};
