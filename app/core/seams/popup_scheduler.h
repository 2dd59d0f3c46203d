#pragma once

// PopupScheduler: the server popups: shows those queued for a page, and
// refills its queues from the popups of a new init answer. None: no popups.

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

class PopupScheduler {
public:
    virtual ~PopupScheduler() = default;
    virtual void handlePop(const QString &pageKey) = 0;
    virtual void filterPop(const std::vector<nlohmann::ordered_json> &popups) = 0;
};
