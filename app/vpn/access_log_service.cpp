/*
 * Runs one access-log report. It fetches the device's report information, builds the report
 * address from the active API origin and looks up the access log's path. It then hands the path,
 * the parsed information, the address and the injected backup to WindowsLogHandler::handleUpload.
 * An address that cannot be built, or a missing log path, ends the call with nothing posted.
 */
#include "vpn/access_log_service.h"

#include "network/http_utils.h"
#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/access_log_report.h"
#include "vpn/log_path_manager.h"
#include "vrel_async/errors.h"

QCoro::Task<> AccessLogService::checkXrayAccessLogUpload()
{
    const QString info = co_await DeviceUtils::getBoostReportInfo();
    QString url;
    try {
        // A failure to build the address is logged and ends the call before the log path is looked
        // up.
        url = HttpUtils::_requestUri(HttpUtils::activeApiBaseUrl(), WindowsLogHandler::kReportPath).toString();
    } catch (const std::exception &e) {
        Log::e(QStringLiteral("[NativeChannel] checkXrayAccessLogUpload: 上报地址无效: ") +
               vrel::async::describeError(e));
        co_return;
    }
    const std::optional<QString> logPath = LogPathManager::getXrayAccessLogPath();
    if (!logPath)
        co_return;
    Log::i(QStringLiteral("[NativeChannel] checkXrayAccessLogUpload: Windows平台执行日志采集和上报"));
    // Information that does not parse leaves an empty JSON object, and the report goes ahead
    // without those entries.
    const std::optional<nlohmann::ordered_json> parsed = vrel::json::parse(info);
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    if (parsed)
        map = *parsed;
    co_await WindowsLogHandler::handleUpload(*logPath, std::move(map), url, _backup);
}
