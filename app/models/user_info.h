#pragma once

// UserInfo: the signed-in or guest user as the service describes it. Every
// field may be absent in a model that was not read from JSON.
//
// Reading (fromJson): the text fields accept any JSON value and take its text
// form (the empty text when missing or null); status, tourist, vip, freeTrial
// and wxBind require a JSON integer (0 when missing or null); vipNum, freePop
// and giftTime take any number truncated to an integer (vipNum 0, the other
// two absent when missing or null). freeTrial and giftTime are seconds the
// client counts in an int: a value outside 0 to the int's maximum is read as
// missing. A value of another type makes the whole object unreadable
// (nullopt). toJson writes the 14 keys in declaration order, each with its
// value or null.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct UserInfo {
    using Json = nlohmann::ordered_json;

    std::optional<qint64> status; // 2: the account is restricted
    std::optional<QString> uid;
    std::optional<QString> nickname;
    std::optional<QString> avatar;
    std::optional<qint64> tourist; // 1: a guest account
    std::optional<QString> uuid;
    std::optional<QString> phoneNum;
    std::optional<qint64> vip;      // 2: a member
    std::optional<QString> vipTime; // "yyyy-MM-dd HH:mm:ss", local time
    std::optional<qint64> vipNum;
    std::optional<qint64> freeTrial; // remaining free acceleration, seconds
    std::optional<qint64> wxBind;    // 1: WeChat bound
    std::optional<qint64> freePop;
    std::optional<qint64> giftTime;

    static std::optional<UserInfo> fromJson(const Json &json);
    Json toJson() const;

    // The membership end for display: "今天HH:mm" on today's date (library
    // clock, local time), else "yyyy-MM-dd"; the empty text when there is
    // none; any text that is not a 19-character date and time unchanged.
    QString formatVipTime() const;

    bool operator==(const UserInfo &) const = default;
};
