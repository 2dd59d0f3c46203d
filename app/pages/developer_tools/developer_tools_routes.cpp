/*
 * Builds the three developer tool route definitions through controllerRoute, each binding a
 * RouteNames entry to one controller type and its QML page. The debug page gets
 * TestPageController, the proxy-core editor XrayTestPageController and the proxy test page
 * TestWinProxyPageController.
 */
#include "pages/developer_tools/developer_tools_routes.h"

#include "pages/developer_tools/test_page_controller.h"
#include "pages/developer_tools/test_win_proxy_page_controller.h"
#include "pages/developer_tools/xray_test_page_controller.h"
#include "routes/controller_route.h"
#include "routes/route_names.h"

RouteDefinition developerToolsRoute()
{
    return controllerRoute<TestPageController>(RouteNames::developerTools,
                                               QStringLiteral("qrc:/Vrel/pages/developer_tools/TestPage.qml"));
}

RouteDefinition xrayTestRoute()
{
    return controllerRoute<XrayTestPageController>(RouteNames::xrayTest,
                                                   QStringLiteral("qrc:/Vrel/pages/developer_tools/XrayTestPage.qml"));
}

RouteDefinition testWinProxyRoute()
{
    return controllerRoute<TestWinProxyPageController>(
        RouteNames::testWinProxy, QStringLiteral("qrc:/Vrel/pages/developer_tools/TestWinProxyPage.qml"));
}
