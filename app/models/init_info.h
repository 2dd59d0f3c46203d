#pragma once

// InitInfo: the answer of /s/v1/init, of /s/v1/user/info and of every login,
// logout, binding, deletion and device kick.
//
// Reading: every key is optional; a missing or null key leaves its field
// absent; a value of the wrong JSON type makes the whole answer unreadable
// (nullopt), with one exception: an element of "popUpList" that is not a
// popup object is dropped with an error line and the rest still applies.
// The device list and the popups are kept as their JSON objects; their
// models belong to the account and engagement screens.
//
// toJson writes "token", "newDevice", "copyWrite" always (null when absent),
// then "userInfo", "popUpList" and "deviceList" only when present, never the
// notice.

#include "models/user_info.h"
#include "models/vip_notice.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

struct InitInfo {
    using Json = nlohmann::ordered_json;

    std::optional<QString> token;
    std::optional<qint64> newDevice; // carried, not used
    std::optional<UserInfo> userInfo;
    std::optional<QString> copyWrite; // the notice line of the home screen
    std::optional<VipNotice> vipNotice;
    std::optional<std::vector<Json>> deviceList; // the account's logged-in devices
    std::optional<std::vector<Json>> popUpList;  // the server popups

    static std::optional<InitInfo> fromJson(const Json &json);
    Json toJson() const;
};
