/*
 * Maps a tab index to its QML page and the controller handed to it as the page's initial
 * `controller` property. The controller is looked up in the dependency registry on every call.
 */
#include "wiring/home_tab_pages.h"

#include "core/dependency_registry.h"
#include "pages/home/home_controller.h"
#include "pages/membership/membership_controller.h"
#include "pages/profile/profile_controller.h"

TabContent HomeTabPages::tabContent(int index) const
{
    DependencyRegistry &registry = DependencyRegistry::instance();
    // Any index other than 0, 1 or 2 yields an empty TabContent, and so does a controller the
    // registry cannot supply.
    if (index == 0) {
        HomeController *home = registry.find<HomeController>();
        // If the registry has no controller, the tab gets an empty content rather than a page
        // without its controller.
        if (home == nullptr)
            return {};
        return {QUrl(QStringLiteral("qrc:/Vrel/pages/home/HomePage.qml")),
                QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(home)}}};
    }
    if (index == 1) {
        // Found, and so created, only when the tab is first shown.
        MembershipController *store = registry.find<MembershipController>();
        if (store == nullptr)
            return {};
        return {QUrl(QStringLiteral("qrc:/Vrel/pages/membership/MemberShipPageNew.qml")),
                QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(store)}}};
    }
    if (index == 2) {
        // Found, and so created, only when the tab is first shown.
        ProfileController *profile = registry.find<ProfileController>();
        if (profile == nullptr)
            return {};
        return {QUrl(QStringLiteral("qrc:/Vrel/pages/profile/ProfilePage.qml")),
                QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(profile)}}};
    }
    return {};
}
