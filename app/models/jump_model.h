#pragma once

// JumpModel: a click target the service gives with a banner or a popup.
//  - clickType: 1 in-app web page, 2 system browser, 3 an app page by page
//    code, 4 a link into another application; anything else does nothing;
//  - clickUrl: the target address (types 1, 2 and 4);
//  - clickPage: the page code of type 3 (1 store tab, 2 profile tab, 3 login;
//    0 when none).

#include <QString>

#include <optional>

enum class ClickJumpType { none, openH5InApp, openH5InBrowser, navigateToAppPage, deepLinkToOtherApp };

struct JumpModel {
    int clickType = 0;
    std::optional<QString> clickUrl;
    int clickPage = 0;

    ClickJumpType jumpType() const;
    // The page name of clickPage ("membership", "profile", "login"), or
    // nullopt for any other code.
    std::optional<QString> pageName() const;
};
