/*
 * Sends the two device requests through the held client and returns its answer as it is, with no
 * parsing.
 */
#include "pages/device_management/device_api.h"

namespace {

const QString kListPath = QStringLiteral("/s/v1/user/device/list");
const QString kKickPath = QStringLiteral("/s/v1/user/kick");

} // namespace

QCoro::Task<ApiResponse<DeviceApi::Json>> DeviceApi::list() const
{
    // The local copy is what the request runs on, so the await does not depend on this object
    // staying alive.
    const HttpUtils client = _client;
    co_return co_await client.post(kListPath);
}

QCoro::Task<ApiResponse<DeviceApi::Json>> DeviceApi::kick(qint64 id) const
{
    const HttpUtils client = _client;
    Json body{{"userExtId", id}};
    co_return co_await client.post(kKickPath, std::move(body));
}
