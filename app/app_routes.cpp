#include "app_routes.h"

#include "pages/account/account_routes.h"
#include "pages/browser/in_app_web_view_route.h"
#include "pages/developer_tools/developer_tools_routes.h"
#include "pages/device_management/device_management_routes.h"
#include "pages/feedback/feedback_routes.h"
#include "pages/ketra/ketra_screens_route.h"
#include "pages/ketra/ketra_settings_route.h"
#include "pages/login/login_routes.h"
#include "pages/membership/membership_route.h"
#include "pages/message/message_routes.h"
#include "pages/net_check/net_check_route.h"
#include "pages/network_path_diagnosis/network_path_diagnosis_route.h"
#include "pages/order/order_route.h"
#include "pages/phone/phone_routes.h"
#include "pages/rate_limit_chart/rate_limit_chart_route.h"
#include "pages/redemption/redemption_code_route.h"
#include "pages/refund_apply/refund_apply_route.h"
#include "pages/refund_detail/refund_detail_route.h"
#include "pages/refund_record/refund_record_route.h"
#include "pages/route_selection/route_selection_routes.h"
#include "pages/settings/settings_routes.h"
#include "pages/splash/splash_route.h"
#include "routes/navigator.h"
#include "wiring/main_route.h"

void AppRoutes::install(Navigator &navigator)
{
    // Routes are added in the table's order as their screens arrive.
    navigator.addRoute(splashRoute());
    navigator.addRoute(mainRoute());
    navigator.addRoute(routeSelectionRoute());
    navigator.addRoute(proRouteRoute());
    navigator.addRoute(messageCenterRoute());
    navigator.addRoute(messageDetailRoute());
    navigator.addRoute(feedbackDetailRoute());
    navigator.addRoute(inAppWebViewRoute());
    navigator.addRoute(feedbackRoute());
    navigator.addRoute(preLoginRoute());
    navigator.addRoute(loginRoute());
    navigator.addRoute(deviceManagementRoute());
    navigator.addRoute(deviceManagement2Route());
    navigator.addRoute(bindPhoneRoute());
    navigator.addRoute(modifyPhoneRoute());
    navigator.addRoute(settingsRoute());
    // The redemption screen (opened from the profile tab).
    navigator.addRoute(redemptionCodeRoute());
    navigator.addRoute(accountRoute());
    navigator.addRoute(accountDeleteRoute());
    // The store as a pushed page (the home screen, the profile tab).
    navigator.addRoute(membershipRoute());
    // The order history (opened from the profile tab).
    navigator.addRoute(orderRoute());
    // The network path diagnosis (the profile tab's network check).
    navigator.addRoute(networkPathDiagnosisRoute());
    // The client network check (no screen opens it).
    navigator.addRoute(netCheckRoute());
    // The refund form, the refund records and one request's detail (the
    // profile tab and each other).
    navigator.addRoute(refundApplyRoute());
    navigator.addRoute(refundRecordRoute());
    navigator.addRoute(refundDetailRoute());
    // The request inspector's settings (opened from the inspector's list).
    navigator.addRoute(ketraSettingsRoute());
    // The request inspector's list (KetraUiHelper) and one record's detail.
    navigator.addRoute(ketraListRoute());
    navigator.addRoute(apiDetailsRoute());
    // The developer tools: the hidden debug page (the settings screen's gate),
    // the proxy-core configuration editor and the proxy test page.
    navigator.addRoute(developerToolsRoute());
    navigator.addRoute(xrayTestRoute());
    navigator.addRoute(testWinProxyRoute());
    // The developer rate chart (opened by name from the hidden debug page).
    navigator.addRoute(rateLimitChartRoute());
}
