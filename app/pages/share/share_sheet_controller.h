#pragma once

// The share sheet (DialogShareWidget) behind CommonDialog's share launcher.
//  - ShareSheetController: the offered entries in their order, "复制链接" and
//    "更多", after "微信" and "微信朋友圈" when showWeChat is set; a tap on an
//    entry closes the sheet with its ShareType.
//  - ShareDialogBodies: the DialogBodies of FeatureDialog::share (argument
//    "showWechat").
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/seams/dialog_bodies.h"
#include "pages/share/share_type.h"

#include <QQmlEngine>
#include <QVariantList>

#include <vector>

class ShareSheetController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the share launcher")
    // Entries: {"type", "label", "icon"}.
    Q_PROPERTY(QVariantList entries READ entries CONSTANT)

public:
    explicit ShareSheetController(bool showWeChat, QObject *parent = nullptr);

    const std::vector<ShareType> &types() const { return _types; }
    QVariantList entries() const;

    // Closes the sheet with the entry's type; a type the sheet does not offer
    // is ignored.
    Q_INVOKABLE void choose(int type);

private:
    std::vector<ShareType> _types;
};

class ShareDialogBodies final : public DialogBodies {
public:
    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;
};
