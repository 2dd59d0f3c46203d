/*
 * Builds the device part of each usage event. preload fills a process-wide cache with the common
 * device fields and the fixed status flags. commonEvent merges whatever is cached with the network
 * type and login state read at call time. clearCache empties both parts, so until the next
 * preload, commonEvent holds only "net" and "loginType".
 */
#include "track/track_common_event.h"

#include "core/dependency_registry.h"
#include "core/seams/user_session.h"
#include "utils/device_utils.h"

namespace {

using Json = nlohmann::ordered_json;

// Each part stays empty until preload fills it, and an empty part is left out of the event.
struct Cache {
    std::optional<Json> common;
    std::optional<Json> status;
};

Cache &cache()
{
    static Cache c;
    return c;
}

QCoro::Task<Json> loadCommon()
{
    // Started together, awaited in turn.
    QCoro::Task<QString> osv = DeviceUtils::getOsVersion();
    QCoro::Task<QString> deviceId = DeviceUtils::getDeviceId();
    QCoro::Task<QString> brand = DeviceUtils::getBrand();
    QCoro::Task<QString> model = DeviceUtils::getModel();
    QCoro::Task<QString> channel = DeviceUtils::getChannel();
    QCoro::Task<QString> appVer = DeviceUtils::getAppVer();
    QCoro::Task<QString> uuid = DeviceUtils::getUuid();
    QCoro::Task<QString> bundle = DeviceUtils::getBundle();
    QCoro::Task<qint64> appVerCode = DeviceUtils::getAppVerCode();
    QCoro::Task<QString> oaid = DeviceUtils::getOaId();

    Json common = Json::object();
    common["os"] = DeviceUtils::getOsType();
    common["osv"] = (co_await osv).toStdString();
    common["deviceId"] = (co_await deviceId).toStdString();
    common["make"] = DeviceUtils::getMake().toStdString();
    common["brand"] = (co_await brand).toStdString();
    common["model"] = (co_await model).toStdString();
    common["channel"] = (co_await channel).toStdString();
    common["appVer"] = (co_await appVer).toStdString();
    common["uuid"] = (co_await uuid).toStdString();
    common["bundle"] = (co_await bundle).toStdString();
    common["appVerCode"] = co_await appVerCode;
    common["carrier"] = 0;
    common["oaid"] = (co_await oaid).toStdString();
    common["caid"] = DeviceUtils::getCAID();
    co_return common;
}

Json deviceStatus()
{
    Json status = Json::object();
    // Every flag is 0, so the status never depends on the device.
    for (const char *flag : {"debug", "test", "developer", "simulator", "agent", "break"})
        status[flag] = 0;
    return status;
}

} // namespace

QCoro::Task<> TrackCommonEvent::preload(bool force)
{
    // force reloads only the common part; the status is built once per cache lifetime.
    if (!cache().common || force) {
        // An exception from any awaited lookup leaves before the assignment, so the previous
        // common part stays cached.
        Json common = co_await loadCommon();
        cache().common = std::move(common);
    }
    if (!cache().status)
        cache().status = deviceStatus();
}

QCoro::Task<TrackCommonEvent::Json> TrackCommonEvent::commonEvent()
{
    Json event = Json::object();
    if (cache().common) {
        for (const auto &[key, value] : cache().common->items())
            event[key] = value;
    }
    if (cache().status) {
        for (const auto &[key, value] : cache().status->items())
            event[key] = value;
    }
    event["net"] = DeviceUtils::getNet();
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    // No registered UserSession counts as logged out (0).
    event["loginType"] = user != nullptr && user->isLogin() ? 1 : 0;
    co_return event;
}

void TrackCommonEvent::clearCache()
{
    cache() = Cache{};
}

// Forwards to the static preload, so it fills the same shared cache.
QCoro::Task<> DeviceTrackingService::preload(bool force)
{
    return TrackCommonEvent::preload(force);
}
