#pragma once

// FeedbackApi: sending the feedback form.
//  - upload(filePath): one picked file, through the client's upload (a
//    multipart POST); the answer's `fileUrl` is where the service keeps it;
//  - submit(content, contact, fileUrls): POST /s/v1/feedback {content,
//    concat: the contact when there is one, files: the uploaded files'
//    addresses when there are any}.
// The answers are the client's own (ApiResponse, never thrown). Holds no
// state but its client; main thread only.

#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

class FeedbackApi {
public:
    using Json = nlohmann::ordered_json;

    explicit FeedbackApi(HttpUtils client) : _client(std::move(client)) {}

    QCoro::Task<ApiResponse<Json>> upload(QString filePath) const;
    QCoro::Task<ApiResponse<Json>> submit(QString content, QString contact, QStringList fileUrls) const;

private:
    HttpUtils _client;
};
