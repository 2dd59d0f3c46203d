#pragma once

// NewVersionModel: the update check's answer. Every field may be absent:
//  - type: 1 an optional update (the dialog can be closed); any other value
//    the service offers is mandatory; -1 (set by the client, never by the
//    service) means there is no newer version, and nothing is shown;
//  - targetDesc: the release notes;
//  - targetVersion: the new version, shown as "V" followed by it;
//  - marketUrl: kept, not used;
//  - targetUrl: the download address "立即更新" opens (the fallback download
//    address of the settings when absent or empty).

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>

struct NewVersionModel {
    using Json = nlohmann::ordered_json;

    static constexpr qint64 kOptional = 1;
    static constexpr qint64 kNoNewVersion = -1;

    std::optional<qint64> type;
    std::optional<QString> targetDesc;
    std::optional<QString> targetVersion;
    std::optional<QString> marketUrl;
    std::optional<QString> targetUrl;

    // A model of the answer's data object; a null key is absent. Nullopt for
    // anything but an object and for a key of another JSON type.
    static std::optional<NewVersionModel> fromJson(const Json &json);
    // The five keys in order, absent ones as null.
    Json toJson() const;

    // The dialog's hand-over: the five keys, absent ones as invalid variants.
    QVariantMap toVariantMap() const;
    static NewVersionModel fromVariantMap(const QVariantMap &map);

    // The model of "no newer version".
    static NewVersionModel noNewVersion();

    bool isOptional() const { return type == kOptional; }
    bool isNoNewVersion() const { return type == kNoNewVersion; }

    bool operator==(const NewVersionModel &) const = default;
};
