#pragma once

// BannerModel: one home banner of /s/v1/banner/list. Every key is optional; a
// missing or null key leaves its field absent, a value of another JSON type
// (a text where an integer belongs, 7.0 for an integer) makes the banner
// unreadable. toJson writes all 17 keys in their order, nulls included.
//  - id: the exposure key (absent counts as 0) and the events' banner_id;
//  - type "member_tips" with desc: the membership-tips notice of a tap;
//  - img: the picture address; clickType/clickUrl/clickPage: the click target
//    (a clickType or clickPage beyond the range of an int is read as absent);
//  - the rest is carried, not interpreted.

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

struct BannerModel {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> id;
    std::optional<QString> createTime;
    std::optional<QString> updateTime;
    std::optional<qint64> status;
    std::optional<QString> channelId;
    std::optional<QString> appVersion;
    std::optional<QString> userGroupId;
    std::optional<qint64> validType;
    std::optional<QString> validStart;
    std::optional<QString> validEnd;
    std::optional<QString> name;
    std::optional<QString> type;
    std::optional<QString> desc;
    std::optional<QString> img;
    std::optional<qint64> clickType;
    std::optional<QString> clickUrl;
    std::optional<qint64> clickPage;

    static std::optional<BannerModel> fromJson(const Json &json);
    Json toJson() const;

    // The same keys for QML (absent fields as null variants), and back; a
    // value of another type reads as absent.
    QVariantMap toVariantMap() const;
    static BannerModel fromVariantMap(const QVariantMap &map);

    bool isMemberTips() const { return type == QLatin1String("member_tips"); }
    qint64 exposureId() const { return id.value_or(0); }

    bool operator==(const BannerModel &) const = default;
};
