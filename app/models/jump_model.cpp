/*
 * Maps the service's numeric click codes to a jump kind and a page name. Any type outside 1 to 4
 * and any page outside 1 to 3, including the default 0, gives none or nullopt.
 */
#include "models/jump_model.h"

ClickJumpType JumpModel::jumpType() const
{
    switch (clickType) {
    case 1:
        return ClickJumpType::openH5InApp;
    case 2:
        return ClickJumpType::openH5InBrowser;
    case 3:
        return ClickJumpType::navigateToAppPage;
    case 4:
        return ClickJumpType::deepLinkToOtherApp;
    default:
        return ClickJumpType::none;
    }
}

std::optional<QString> JumpModel::pageName() const
{
    switch (clickPage) {
    case 1:
        return QStringLiteral("membership");
    case 2:
        return QStringLiteral("profile");
    case 3:
        return QStringLiteral("login");
    default:
        return std::nullopt;
    }
}
