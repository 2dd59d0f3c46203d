/*
 * Backs the share bottom sheet. The constructor fixes the offered ShareTypes in order, entries
 * turns them into maps for QML, and choose closes the sheet with the tapped type.
 * ShareDialogBodies answers FeatureDialog::share with the sheet's page and a new controller,
 * taking "showWechat" from the arguments.
 */
#include "pages/share/share_sheet_controller.h"

#include <algorithm>

ShareSheetController::ShareSheetController(bool showWeChat, QObject *parent) : OverlayBodyController(parent)
{
    // The WeChat kinds come first when shown, ahead of the two entries every sheet has.
    if (showWeChat)
        _types = {ShareType::wxChat, ShareType::wxMoment};
    _types.push_back(ShareType::copyLink);
    _types.push_back(ShareType::more);
}

QVariantList ShareSheetController::entries() const
{
    QVariantList out;
    for (ShareType type : _types) {
        // The type is an int for QML, and the page passes it back to choose.
        out.append(QVariantMap{{QStringLiteral("type"), static_cast<int>(type)},
                               {QStringLiteral("label"), shareLabel(type)},
                               {QStringLiteral("icon"), shareIcon(type)}});
    }
    return out;
}

void ShareSheetController::choose(int type)
{
    // Any int is cast and searched. Example: without WeChat, choose(0) finds no entry and closes
    // nothing.
    const auto offered = std::find(_types.begin(), _types.end(), static_cast<ShareType>(type));
    if (offered != _types.end())
        closeWith(QVariant::fromValue(*offered));
}

std::optional<DialogBody> ShareDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    // Other dialog kinds get none here.
    if (kind != FeatureDialog::share)
        return std::nullopt;
    // The controller is both the page's property and the body's owned object.
    auto *controller = new ShareSheetController(arguments.value(QStringLiteral("showWechat")).toBool());
    return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/share/DialogShareWidget.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                      {controller}};
}

#include "moc_share_sheet_controller.cpp"
