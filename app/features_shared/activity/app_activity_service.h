#pragma once

// AppActivityService: the home banners and the rating submission; it holds no
// state. The composition root holds the process's one (instance() forwards to
// it while callers move).
//  - requestBanner(): POST /s/v1/banner/list. A code other than 0 and 200
//    gives nullopt; a success without data an empty list; else each element
//    of the list that reads as a BannerModel, in order (an element that does
//    not is dropped with an error line). A data that is no list, or anything
//    thrown on the way, gives nullopt as well: the home start-up goes on.
//  - commitEvaluation(): POST /s/v1/jasu/comment/add {emojiId, tagLi,
//    content}; the answer as it came.
// Main thread only.

#include "features_shared/activity/banner_model.h"
#include "network/api_response.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class AppActivityService {
public:
    static inline const QString kBannerPath = QStringLiteral("/s/v1/banner/list");
    static inline const QString kCommentPath = QStringLiteral("/s/v1/jasu/comment/add");

    // Asks the service through `api`.
    explicit AppActivityService(HttpUtils api);

    static AppActivityService &instance();

    QCoro::Task<std::optional<std::vector<BannerModel>>> requestBanner();
    QCoro::Task<ApiResponse<nlohmann::ordered_json>> commitEvaluation(int emojiId, QStringList tagLi, QString content);

    // The banners of a successful answer's data (absent: none).
    static std::optional<std::vector<BannerModel>> bannersOf(const std::optional<nlohmann::ordered_json> &data);

private:
    HttpUtils _api;
};
