/*
 * Uploads one file by PUT to the https address of an upload grant. upload first checks the grant,
 * the address, the file size and whether the file opens, all before any request. It then streams
 * the opened file through a network manager owned by the call, with the grant's headers and its
 * own Content-Length. A ReplyWatch applies the time limits and the cancel token. Once it finishes,
 * the HTTP status and network error decide the result, and the reply is aborted and deleted while
 * the file is still alive.
 */
#include "service/refund_attachment_uploader.h"

#include "utils/log.h"
#include "vrel_async/network_manager.h"
#include "vrel_async/reply_watch.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {

const QString kRefundAttachmentUploaderTag = QStringLiteral("[RefundUpload] ");

} // namespace

bool RefundAttachmentUploader::isAllowedAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    return address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty();
}

QCoro::Task<bool> RefundAttachmentUploader::upload(QString filePath, RefundUploadSignature grant,
                                                   Progress onSendProgress,
                                                   std::optional<vrel::async::CancelToken> cancel) const
{
    if (!grant.isUsable()) {
        Log::e(kRefundAttachmentUploaderTag + QStringLiteral("上传凭证不可用"));
        co_return false;
    }
    if (!isAllowedAddress(grant.uploadUrl)) {
        Log::e(kRefundAttachmentUploaderTag + QStringLiteral("上传地址不是https地址，已拒绝"));
        co_return false;
    }
    auto file = std::make_unique<QFile>(filePath);
    const qint64 length = file->size();
    // size() is 0 for a missing file, so a missing file ends here as too small before open is
    // tried.
    if (length < 1 || length > grant.maxFileSize) {
        Log::e(kRefundAttachmentUploaderTag + QStringLiteral("文件大小不符合要求: ") + QString::number(length));
        co_return false;
    }
    if (!file->open(QIODevice::ReadOnly)) {
        Log::e(kRefundAttachmentUploaderTag + QStringLiteral("无法读取文件: ") + file->errorString());
        co_return false;
    }

    QNetworkRequest request{QUrl(grant.uploadUrl, QUrl::StrictMode)};
    // With the manual policy a 3xx answer is not followed, and since it is outside 200 to 299 it
    // counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Any Content-Length named by the grant, in any letter case, is dropped, so the real file
    // length set below is the only one sent.
    for (const auto &[name, value] : grant.headers) {
        if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
    }
    request.setRawHeader("Content-Length", QByteArray::number(length));

    vrel::async::OwnedNetworkManager network;
    QNetworkReply *reply = network->put(request, file.get());
    QPointer<QNetworkReply> guard(reply);
    if (onSendProgress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [onSendProgress](qint64 sent, qint64 total) { onSendProgress(sent, total); });
    }
    // The watch applies the connect, send and receive limits and the token; finished() resumes
    // this coroutine on completion, timeout or cancellation.
    auto watch = std::make_shared<vrel::async::ReplyWatch>(
        reply, vrel::async::ReplyWatch::Limits{kConnectLimit, kSendLimit, kReceiveLimit});
    watch->start(cancel);
    co_await watch->finished();

    bool stored = false;
    // The guard is null when the reply was deleted while waiting; the result then stays false.
    if (!guard.isNull()) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        stored = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        if (!stored) {
            Log::e(kRefundAttachmentUploaderTag + QStringLiteral("上传失败: status=") + QString::number(status) +
                   QStringLiteral(" error=") + QString::number(int(reply->error())));
        }
        // The reply reads the file until it is deleted: both go together.
        reply->abort();
        delete reply;
    }
    co_return stored;
}
