#pragma once

// ShareType: the share targets, in their order in the share sheet (the two
// WeChat kinds first when they are offered), with the sheet's label and icon
// and the "action" of the recommend_action event.

#include <QObject>
#include <QQmlEngine>
#include <QString>

class ShareTypes : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ShareType)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { wxChat, wxMoment, copyLink, more };
    Q_ENUM(Value)
};

using ShareType = ShareTypes::Value;

// "ShareType.wxChat", "ShareType.copyLink", ...
QString toString(ShareType type);
// "微信", "微信朋友圈", "复制链接", "更多".
QString shareLabel(ShareType type);
// The icon's address: "qrc:/assets/svg/ic_share_copy_link.svg", ...
QString shareIcon(ShareType type);
// "wechat", "moments", "link", "more".
QString shareAction(ShareType type);
