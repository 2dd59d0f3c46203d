#pragma once

// StoreHeader: the texts of the store's pinned header for one user state.
//  - title: for a notice of type 2 "会员有效期至" and the formatted expiry; for
//    type 3 "您的会员" (white) followed by `titleTail` in the darker gold:
//    "已过期", then, unless the notice counts hours or minutes, its time and
//    "天"; else the user's display name (gold for a member, white otherwise);
//  - description: type 2 "立即续费畅享加速特权"; type 3 "已失去全部会员特权，续费
//    立即恢复"; not a member "您还不是会员"; a member "会员有效期至：" and the
//    formatted expiry;
//  - badge: "img_membership_vip_expired" for type 3 whatever the membership,
//    else "img_membership_vip_active" for a member, else none;
//  - height: 80 for a member, 70 otherwise.

#include "models/user_info.h"
#include "models/vip_notice.h"

#include <QString>
#include <QVariantMap>

#include <optional>

struct StoreHeader {
    bool member = false;
    QString title;
    QString titleTail;
    bool titleGold = false;
    QString description;
    QString badge;
    int height = 70;

    static StoreHeader of(const UserInfo &user, const std::optional<VipNotice> &notice, const QString &displayName);

    QVariantMap toVariantMap() const;
};
