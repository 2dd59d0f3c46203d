/*
 * Maps each ShareType to its four text forms: a debug name for logs, the sheet's label, its icon
 * address and the action reported in the recommend_action event. Each function switches over the
 * four values. Any other value, such as an int cast into the enumeration, falls through to an
 * empty string.
 */
#include "pages/share/share_type.h"

QString toString(ShareType type)
{
    switch (type) {
    case ShareType::wxChat:
        return QStringLiteral("ShareType.wxChat");
    case ShareType::wxMoment:
        return QStringLiteral("ShareType.wxMoment");
    case ShareType::copyLink:
        return QStringLiteral("ShareType.copyLink");
    case ShareType::more:
        return QStringLiteral("ShareType.more");
    }
    // Reached only by a value outside the four named ones.
    return QString();
}

QString shareLabel(ShareType type)
{
    switch (type) {
    case ShareType::wxChat:
        return QStringLiteral("微信");
    case ShareType::wxMoment:
        return QStringLiteral("微信朋友圈");
    case ShareType::copyLink:
        return QStringLiteral("复制链接");
    case ShareType::more:
        return QStringLiteral("更多");
    }
    // Any value outside the four gets an empty label.
    return QString();
}

QString shareIcon(ShareType type)
{
    switch (type) {
    case ShareType::wxChat:
        return QStringLiteral("qrc:/assets/svg/ic_share_wx.svg");
    case ShareType::wxMoment:
        return QStringLiteral("qrc:/assets/svg/ic_share_wx_moment.svg");
    case ShareType::copyLink:
        return QStringLiteral("qrc:/assets/svg/ic_share_copy_link.svg");
    case ShareType::more:
        return QStringLiteral("qrc:/assets/svg/ic_share_more.svg");
    }
    // Any value outside the four gets an empty icon address.
    return QString();
}

// These strings are the values sent as "action"; changing one changes what is reported.
QString shareAction(ShareType type)
{
    switch (type) {
    case ShareType::wxChat:
        return QStringLiteral("wechat");
    case ShareType::wxMoment:
        return QStringLiteral("moments");
    case ShareType::copyLink:
        return QStringLiteral("link");
    case ShareType::more:
        return QStringLiteral("more");
    }
    // Any value outside the four reports an empty action.
    return QString();
}

#include "moc_share_type.cpp"
