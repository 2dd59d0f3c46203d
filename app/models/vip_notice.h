#pragma once

// VipNotice: the membership notice of the init answer: type 2 the membership
// ends soon, 3 it has expired; `time` of `unit` ("minute", "hour", or another
// text for days) left. All three keys are required; a `time` beyond the range
// of an int (the dialogs count in one) makes the notice unreadable.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct VipNotice {
    using Json = nlohmann::ordered_json;

    qint64 type = 0;
    QString unit;
    qint64 time = 0;

    static std::optional<VipNotice> fromJson(const Json &json);
    Json toJson() const;

    bool isMinute() const { return unit == QLatin1String("minute"); }
    bool isHour() const { return unit == QLatin1String("hour"); }
    bool isToday() const { return isHour() || isMinute(); }
    // "小时", "分钟" or "天".
    QString unitStr() const;

    bool operator==(const VipNotice &) const = default;
};
