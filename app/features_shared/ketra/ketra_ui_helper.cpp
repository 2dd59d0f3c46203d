/*
 * Opens the request inspector's list screen, first starting a background read of its stored
 * settings when an inspector storage is given. The read is not awaited, and its failure is only
 * logged. Navigation is skipped when the list is already the current route or the route is not
 * registered in this client.
 */
#include "features_shared/ketra/ketra_ui_helper.h"

#include "my_http_client/ketra_owner/shared_preferences_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace KetraUiHelper {

void showKetraScreen(ketra_owner::SharedPreferencesManager *inspector)
{
    if (inspector != nullptr) {
        vrel::async::startDetached(inspector->getSettings(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[KetraUiHelper] 读取设置失败: ") + vrel::async::describeError(e));
        });
    }
    Navigator &navigator = Navigator::instance();
    if (navigator.currentRoute() == RouteNames::ketraList)
        return;
    if (!navigator.hasRoute(RouteNames::ketraList)) {
        Log::i(QStringLiteral("[KetraUiHelper] 接口请求日志不在此客户端中"));
        return;
    }
    navigator.jump2Page(RouteNames::ketraList);
}

} // namespace KetraUiHelper
