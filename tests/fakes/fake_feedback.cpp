/*
 * Serves the upload and feedback paths on a FakeService. An upload's multipart body is parsed by
 * filePart, and the file's name, type and size are recorded. The upload is then answered with a
 * queued reply, an error when there is no file part, or a generated fileUrl. A feedback's
 * decrypted body is recorded, and each path drains its own FIFO queue before the default answer.
 */
#include "fakes/fake_feedback.h"

#include <QRegularExpression>
#include <QUrl>

using Json = nlohmann::ordered_json;

namespace {

// The value of `name` in a header's parameters (quoted or not).
QByteArray parameter(const QByteArray &header, const QByteArray &name)
{
    // The parameter matches at the start or after ';'. A quoted value lands in group 1, a bare one
    // in group 2 and runs up to ';' or whitespace. Looking up "name" in `form-data; name="file";
    // filename="a.txt"` gives "file", because "filename=" does not follow ';' and spaces directly
    // with "name=".
    const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*%1=(?:\"([^\"]*)\"|([^;\\s]*))")
                                         .arg(QRegularExpression::escape(QString::fromLatin1(name))),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(header));
    if (!match.hasMatch())
        return {};
    // The start of group 1 tells a quoted empty value from an unquoted one.
    return (match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2)).toUtf8();
}

} // namespace

FakeFeedback::FakeFeedback(FakeService &service)
{
    service.on(kUploadPath, [this](const ServiceRequest &request) { return _upload(request); });
    service.on(kFeedbackPath, [this](const ServiceRequest &request) { return _feedback(request); });
}

void FakeFeedback::queue(const QString &path, std::vector<ServiceReply> replies)
{
    for (ServiceReply &reply : replies)
        _queue[path].push_back(std::move(reply));
}

void FakeFeedback::clear()
{
    _queue.clear();
    _uploads.clear();
    _feedbacks.clear();
    _uploadRequests = 0;
}

std::optional<ServiceReply> FakeFeedback::_queued(const QString &path)
{
    auto found = _queue.find(path);
    if (found == _queue.end() || found->second.empty())
        return std::nullopt;
    ServiceReply reply = std::move(found->second.front());
    found->second.pop_front();
    return reply;
}

std::optional<FakeFeedback::FilePart> FakeFeedback::filePart(const QByteArray &contentTypeHeader,
                                                             const QByteArray &body)
{
    // With no boundary parameter, there is nothing to split.
    const QByteArray boundary = parameter(contentTypeHeader, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype partStart = at + delimiter.size();
        // A delimiter followed by "--" closes the form, so no more parts are read.
        if (body.mid(partStart, 2) == "--")
            break; // the closing delimiter
        // A part ends at the CRLF before the next delimiter, which does not belong to the part's
        // bytes.
        const qsizetype next = body.indexOf("\r\n" + delimiter, partStart);
        if (next < 0)
            break;
        const QByteArray part = body.mid(partStart, next - partStart);
        // The part begins with the CRLF after its delimiter; that empty line has no colon and is
        // skipped. The file bytes start after the 4-byte blank line.
        const qsizetype headersEnd = part.indexOf("\r\n\r\n");
        if (headersEnd >= 0) {
            QByteArray disposition;
            QByteArray type;
            for (const QByteArray &line : part.left(headersEnd).split('\n')) {
                const QByteArray trimmed = line.trimmed();
                const qsizetype colon = trimmed.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = trimmed.left(colon).trimmed().toLower();
                if (name == "content-disposition")
                    disposition = trimmed.mid(colon + 1).trimmed();
                else if (name == "content-type")
                    type = trimmed.mid(colon + 1).trimmed();
            }
            // The first part whose name is "file" is returned; other fields are passed over.
            if (parameter(disposition, "name") == "file")
                return FilePart{QString::fromUtf8(parameter(disposition, "filename")), type, part.mid(headersEnd + 4)};
        }
        // Adding 2 skips the CRLF, so `at` lands on the next delimiter.
        at = next + 2;
    }
    return std::nullopt;
}

ServiceReply FakeFeedback::_upload(const ServiceRequest &request)
{
    // Every request is counted, even while recording is off.
    ++_uploadRequests;
    const std::optional<FilePart> part = filePart(request.raw.headers.value("content-type"), request.raw.body);
    // A queued reply is used whether or not a file part exists. The part's details are still
    // recorded, with fileUrl left empty.
    std::optional<ServiceReply> queued = _queued(kUploadPath);
    Upload upload;
    if (part) {
        upload.fileName = part->fileName;
        upload.contentType = part->contentType;
        upload.size = part->bytes.size();
    }
    ServiceReply reply;
    if (queued) {
        reply = std::move(*queued);
    } else if (!part) {
        // With no file part, the service's code is 400.
        reply = ServiceReply::withCode(400, QStringLiteral("缺少文件"));
    } else {
        const QUrl url = request.raw.url;
        upload.fileUrl = url.scheme() + QStringLiteral("://") + url.authority() + QStringLiteral("/files/feedback/") +
                         QString::number(++_served) + QLatin1Char('-') +
                         QString::fromLatin1(QUrl::toPercentEncoding(part->fileName));
        reply = ServiceReply::ok(Json{{"fileUrl", upload.fileUrl.toStdString()}});
    }
    if (_recording)
        _uploads.push_back(std::move(upload));
    return reply;
}

ServiceReply FakeFeedback::_feedback(const ServiceRequest &request)
{
    // The body is recorded before the queue is checked, and is null when the request had no
    // decrypted body.
    if (_recording)
        _feedbacks.push_back(request.plain.value_or(Json()));
    if (std::optional<ServiceReply> queued = _queued(kFeedbackPath))
        return std::move(*queued);
    return ServiceReply::ok();
}
