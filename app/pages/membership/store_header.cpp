/*
 * Builds the store's pinned-header state from the user's vip value, an optional notice and a
 * display name, then flattens it into a QVariantMap for the UI. of() decides every field, and
 * toVariantMap() only adds the resource path around the badge name.
 */
#include "pages/membership/store_header.h"

StoreHeader StoreHeader::of(const UserInfo &user, const std::optional<VipNotice> &notice, const QString &displayName)
{
    StoreHeader header;
    header.member = user.vip == 2;
    header.height = header.member ? 80 : 70;
    // With no notice the type is 0, so the title is the display name and the description depends
    // on membership alone. The notice is dereferenced only on the type 3 path, which cannot be
    // reached without one.
    const qint64 type = notice ? notice->type : 0;
    const QString expiry = user.formatVipTime();

    if (type == 2) {
        header.title = QStringLiteral("会员有效期至") + expiry;
        header.titleGold = header.member;
    } else if (type == 3) {
        header.title = QStringLiteral("您的会员");
        header.titleTail = QStringLiteral("已过期");
        // A notice that counts hours or minutes gets only "已过期". A notice counting 5 days reads
        // "已过期5天".
        if (!notice->isHour() && !notice->isMinute())
            header.titleTail += QString::number(notice->time) + QStringLiteral("天");
    } else {
        header.title = displayName;
        header.titleGold = header.member;
    }

    if (type == 2)
        header.description = QStringLiteral("立即续费畅享加速特权");
    else if (type == 3)
        header.description = QStringLiteral("已失去全部会员特权，续费立即恢复");
    else if (!header.member)
        header.description = QStringLiteral("您还不是会员");
    else
        header.description = QStringLiteral("会员有效期至：") + expiry;

    // Type 3 is tested first, so an expired notice shows the expired badge even when vip is 2.
    if (type == 3)
        header.badge = QStringLiteral("img_membership_vip_expired");
    else if (header.member)
        header.badge = QStringLiteral("img_membership_vip_active");
    return header;
}

QVariantMap StoreHeader::toVariantMap() const
{
    // An empty badge becomes a null QString, not a path. "img_membership_vip_active" becomes
    // "qrc:/assets/images/img_membership_vip_active.webp".
    return {{QStringLiteral("member"), member},
            {QStringLiteral("title"), title},
            {QStringLiteral("titleTail"), titleTail},
            {QStringLiteral("titleGold"), titleGold},
            {QStringLiteral("description"), description},
            {QStringLiteral("badge"),
             badge.isEmpty() ? QString() : QStringLiteral("qrc:/assets/images/") + badge + QStringLiteral(".webp")},
            {QStringLiteral("height"), height}};
}
