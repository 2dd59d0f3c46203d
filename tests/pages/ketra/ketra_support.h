#pragma once

// The request inspector's screens under test: a key-value store in memory
// with the inspector's texts and storage registered, records made in a line,
// and the stored records read back.

#include "my_http_client/ketra_owner/api_response.h"
#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "network/ketra_owner/app_inspector.h"
#include "network/ketra_owner/localization.h"
#include "support/async_support.h"
#include "support/scoped_service.h"
#include "utils/sp_utils.h"

#include <QDir>
#include <QImage>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ketra_support {

using ketra_owner::ApiResponse;
using Json = nlohmann::ordered_json;

inline std::shared_ptr<SPStore> memoryStore()
{
    auto store = std::make_shared<SPStore>([]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
        throw StoreError("offline");
        co_return std::shared_ptr<PreferencesStore>{};
    });
    store->setMemoryOnly();
    return store;
}

// A record of `method` `path` answered with `status`, requested `second`
// seconds (and `micros` microseconds) after a fixed time.
inline ApiResponse record(qint64 status, const char *method = "GET", const char *path = "/s/v1/user/info",
                          const char *baseUrl = "https://api.example.test", int second = 0, int micros = 0)
{
    ApiResponse r;
    const auto base = ketra_owner::KetraTime::parseIso(QStringLiteral("2025-03-01T09:05:00.123")).value();
    r.requestTime = base + std::chrono::seconds(second) + std::chrono::microseconds(micros);
    r.responseTime = r.requestTime + std::chrono::milliseconds(250);
    r.baseUrl = QString::fromLatin1(baseUrl);
    r.path = QString::fromLatin1(path);
    r.method = QString::fromLatin1(method);
    r.statusCode = status;
    r.headers = QStringLiteral("{content-type: application/json, Authorization: ***}");
    r.queryParameters = QStringLiteral("{}");
    r.responseType = QStringLiteral("json");
    r.contentType = QStringLiteral("application/json");
    r.clientLibrary = QStringLiteral("QNetworkAccessManager");
    r.request = Json::parse(R"({"page":1,"tags":["a","b"]})");
    r.body = Json::parse(R"({"code":0,"data":{"name":"x","ratio":2.0,"avatar":"https://img.example.test/a.png"}})");
    return r;
}

inline void store(const std::vector<ApiResponse> &records)
{
    Json array = Json::array();
    for (const ApiResponse &r : records)
        array.push_back(r.toJson());
    ASSERT_TRUE(runSync(SPUtils::setString(QString::fromLatin1(ketra_owner::SharedPreferencesManager::kApiResponsesKey),
                                           QString::fromStdString(array.dump()))));
}

inline QStringList storedTimes()
{
    QStringList out;
    const QString text =
        SPUtils::getString(QString::fromLatin1(ketra_owner::SharedPreferencesManager::kApiResponsesKey));
    if (text.isEmpty())
        return out;
    for (const Json &element : Json::parse(text.toStdString()))
        out.append(ApiResponse::fromJson(element).requestTimeText());
    return out;
}

// Saves what `window` shows under /tmp/inspector-shots/ for a look.
inline void saveShot(QQuickWindow &window, const QString &name)
{
    QDir().mkpath(QStringLiteral("/tmp/inspector-shots"));
    const QImage shot = window.grabWindow();
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral("/tmp/inspector-shots/") + name);
}

// The store, the inspector's texts and storage of one test.
struct InspectorServices {
    ScopedService<SPStore> preferences{memoryStore()};
    ScopedService<ketra_owner::Localization> texts;
    ScopedService<ketra_owner::SharedPreferencesManager> inspector{ketra_owner::makeAppInspector(texts.get())};
};

} // namespace ketra_support
