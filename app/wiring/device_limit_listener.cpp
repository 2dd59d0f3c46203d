/*
 * Signs the client out when the service reports its device limit, and shows the logout notice on
 * each report. Each sign-out step logs and swallows its own failure, so a failed disconnect still
 * goes on to clear the user data.
 */
#include "wiring/device_limit_listener.h"

#include "common/dialog/device_limit_notice.h"
#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/user_session.h"
#include "network/api_notices.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace {

const QString kTag = QStringLiteral("[DeviceLimit] ");

} // namespace

QCoro::Task<> DeviceLimitListener::signOut()
{
    try {
        if (_boost.isConnected())
            co_await _boost.disconnectVpn(false);
    } catch (const std::exception &e) {
        Log::e(kTag + QStringLiteral("停止加速失败: ") + vrel::async::describeError(e));
    }
    try {
        // Found after the stop: the store may have gone meanwhile.
        if (UserSession *user = DependencyRegistry::instance().find<UserSession>())
            co_await user->clearAllUserData();
    } catch (const std::exception &e) {
        Log::e(kTag + QStringLiteral("清除用户数据失败: ") + vrel::async::describeError(e));
    }
}

void DeviceLimitListener::listen(ApiNotices &notices, QObject *context)
{
    // The lambda captures nothing and runs in the context's thread. Qt drops the connection when
    // `context` is destroyed. Each emission starts its own detached notice, whose failure is only
    // logged.
    QObject::connect(&notices, &ApiNotices::deviceLimitReached, context, [] {
        vrel::async::startDetached(DeviceLimitNotice::show(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[DeviceLimitNotice] 登出弹窗失败: ") + vrel::async::describeError(e));
        });
    });
}
