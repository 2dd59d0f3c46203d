#pragma once

// FakeFeedback: the feedback endpoints of the service on a FakeService:
//  - /s/v1/file/upload: a multipart form with the file in the field "file";
//    answers code 0 with {"fileUrl": an address on the service's origin that
//    names the upload's number and the file's name};
//  - /s/v1/feedback: the submitted feedback; answers code 0.
// Answers queued for a path go out first, in order. What arrived is recorded
// (the uploads' names, types and sizes, the feedbacks' decrypted bodies)
// unless recording is off; file contents are never kept.

#include "fakes/fake_service.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <optional>
#include <vector>

class FakeFeedback {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kUploadPath = QStringLiteral("/s/v1/file/upload");
    static inline const QString kFeedbackPath = QStringLiteral("/s/v1/feedback");

    struct Upload {
        QString fileName;       // the part's file name; empty when the form had no "file" part
        QByteArray contentType; // the part's Content-Type
        qint64 size = 0;        // bytes of the file
        QString fileUrl;        // the address answered ("" when a queued answer went out)
    };

    explicit FakeFeedback(FakeService &service);

    // Answers for the next requests of `path`, before the usual ones.
    void queue(const QString &path, std::vector<ServiceReply> replies);

    const std::vector<Upload> &uploads() const { return _uploads; }
    const std::vector<Json> &feedbacks() const { return _feedbacks; }
    int uploadRequests() const { return _uploadRequests; }
    void clear();
    void setRecording(bool recording) { _recording = recording; }

    // The file part of a multipart form: its name, type and bytes; nullopt
    // when the body carries no part named "file".
    struct FilePart {
        QString fileName;
        QByteArray contentType;
        QByteArray bytes;
    };
    static std::optional<FilePart> filePart(const QByteArray &contentTypeHeader, const QByteArray &body);

private:
    std::optional<ServiceReply> _queued(const QString &path);
    ServiceReply _upload(const ServiceRequest &request);
    ServiceReply _feedback(const ServiceRequest &request);

    std::map<QString, std::deque<ServiceReply>> _queue;
    std::vector<Upload> _uploads;
    std::vector<Json> _feedbacks;
    int _uploadRequests = 0;
    int _served = 0;
    bool _recording = true;
};
