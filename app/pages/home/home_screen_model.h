#pragma once

// HomeScreenModel: what the home screen shows for a boost state and a user,
// as plain functions the controller's properties are made of.
//  - The power button by status: its label (2 "启动中", 4 "重连中", 5 "断开中"
//    with the connecting dots; 3 "点击停止"; every other "点击加速"), its
//    status icon (2 the starting picture, 3 the speed animation, else the
//    idle picture), its glow (while connected) and whether a tap connects or
//    stops (every status but 2, 4 and 5).
//  - The status pill: "未加速", or "加速中 " and the connected time (mm:ss
//    below an hour, HH:mm:ss from one; nothing before the first second), its
//    dot green while connected.
//  - The information card: the gift entry, else the free-trial count-down
//    (only with consent), else the membership tips, else empty space.

#include "models/user_info.h"
#include "models/vip_notice.h"

#include <QString>

#include <optional>

class HomeScreenModel {
public:
    HomeScreenModel() = delete;

    enum class StatusIcon { idle, starting, speedAnimation };

    static QString powerLabel(int status, const QString &connectingDots);
    static StatusIcon statusIcon(int status);
    // The picture's asset name ("icon_home_2", "icon_home_3"); empty for the
    // animation.
    static QString statusPicture(int status);
    static bool glows(bool connected) { return connected; }
    static bool tapConnects(int status);

    static QString statusText(bool connected, qint64 elapsedMs);
    // "mm:ss" below an hour, "HH:mm:ss" from one; empty below one second.
    static QString connectedTime(qint64 elapsedMs);
    // "HH:mm:ss"; 00:00:00 for anything below one second.
    static QString clockText(qint64 seconds);
    static QString dotColor(bool connected);

    struct InfoCard {
        enum Kind { empty, gift, trial, tips };
        Kind kind = empty;
        // gift: the gift duration and "会员"; trial: "VIP体验时长："; tips: the
        // white part.
        QString prefix;
        // trial: the remaining time; tips: the green part.
        QString value;
        qint64 giftTime = 0;
        bool operator==(const InfoCard &) const = default;
    };
    static InfoCard infoCard(const UserInfo &user, const std::optional<VipNotice> &notice, bool agreed,
                             int trialSeconds);
};
