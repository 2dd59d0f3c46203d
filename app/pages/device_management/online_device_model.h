#pragma once

// OnlineDeviceModel: one device on which the account is signed in, as the
// device list and the payload of a login name it. Every field may be null;
// the JSON keys, in the order they are read and written: os, uuid, id,
// deviceId, brand, model, updateTime.
//
// fromJson is strict: `os` and `id` must be JSON integers, the others JSON
// strings, or null; an absent key is null; any other type fails the parse.

#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct OnlineDeviceModel {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> os;    // 1, 2, 3: a mobile device; else a desktop
    std::optional<QString> uuid; // the device's id
    std::optional<qint64> id;    // the sign-in record, sent to sign it out
    std::optional<QString> deviceId;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> updateTime; // "yyyy-MM-dd HH:mm:ss" as a rule

    // nullopt when the value is not an object or a key has the wrong type;
    // `error` (when given) names the key.
    static std::optional<OnlineDeviceModel> fromJson(const Json &json, QString *error = nullptr);
    Json toJson() const;
    // One line for the log: id, deviceId, brand, model and updateTime.
    QString toString() const;

    // The brand upper-cased; "未知" without one.
    QString brandUpperCase() const;
    // The date of a 19-character updateTime, else updateTime as it is.
    std::optional<QString> getLoginTime() const;
    bool isMobile() const { return os && (*os == 1 || *os == 2 || *os == 3); }

    bool operator==(const OnlineDeviceModel &) const = default;
};

Q_DECLARE_METATYPE(OnlineDeviceModel)
