#pragma once

// LoginType: how a user signed in, in this order; its display name is what
// the user state store keeps as the last login type, its track name what the
// usage events carry.

#include <QString>

enum class LoginType { oneKeyLogin, phone, wechat, huawei };

inline QString loginTypeDisplayName(LoginType type)
{
    switch (type) {
    case LoginType::oneKeyLogin:
        return QStringLiteral("一键登录");
    case LoginType::phone:
        return QStringLiteral("手机号登录");
    case LoginType::wechat:
        return QStringLiteral("微信登录");
    case LoginType::huawei:
        return QStringLiteral("华为账号一键登录");
    }
    return QString();
}

inline QString loginTypeTrackName(LoginType type)
{
    switch (type) {
    case LoginType::oneKeyLogin:
        return QStringLiteral("oneclick");
    case LoginType::phone:
        return QStringLiteral("sms");
    case LoginType::wechat:
        return QStringLiteral("wechat");
    case LoginType::huawei:
        return QStringLiteral("huawei");
    }
    return QString();
}
