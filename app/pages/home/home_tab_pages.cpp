/*
 * Gives the main tab shell its page for a tab index. Only tab 0 has content: the home page QML,
 * with the registry's HomeController passed as its controller property.
 */
#include "pages/home/home_tab_pages.h"

#include "core/dependency_registry.h"
#include "pages/home/home_controller.h"

TabContent HomeTabPages::tabContent(int index) const
{
    HomeController *home = DependencyRegistry::instance().find<HomeController>();
    // Any other index, or no registered HomeController, yields an empty TabContent.
    if (index != 0 || home == nullptr)
        return {};
    return {QUrl(QStringLiteral("qrc:/Vrel/pages/home/HomePage.qml")),
            QVariantMap{{QStringLiteral("controller"), QVariant::fromValue(home)}}};
}
