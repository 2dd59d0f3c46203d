#pragma once

// VipService: the catalogue of membership packages, /s/v1/sku/list (no body
// of its own: the API client sends the public device map alone).
//
// getVipSkuInfo never fails towards its caller; it reports every failure as
// the usage event vip_load_fail:
//  - a refusal or a client-side failure: {error_code: the code,
//    error_description: the message}, no packages;
//  - data that is not a list: {error_code: -1, error_description:
//    "获取VIP套餐信息异常"}, no packages;
//  - an element that is not a package: the same event and an error line
//    naming it (its place in the list and its id); the reading stops there
//    and the packages before it are the fetch's.
//
// Handed the API client and the usage-event reporter. Main thread only.

#include "core/seams/usage_events.h"
#include "models/vip_sku_model.h"
#include "network/http_utils.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

// One fetch of the catalogue: the packages read, in the service's order, and
// whether the service answered with a list.
struct VipSkuFetch {
    std::vector<VipSkuModel> packages;
    bool answered = false;

    // An answered fetch with at least one package.
    bool isUsable() const { return answered && !packages.empty(); }
};

class VipService {
public:
    static inline const QString kSkuListPath = QStringLiteral("/s/v1/sku/list");
    static inline const QString kMalformedDescription = QStringLiteral("获取VIP套餐信息异常");

    VipService(HttpUtils api, std::shared_ptr<EventReporter> events);

    QCoro::Task<VipSkuFetch> getVipSkuInfo();

private:
    void _reportFailure(qint64 code, const QString &description);

    HttpUtils _api;
    std::shared_ptr<EventReporter> _events;
};
