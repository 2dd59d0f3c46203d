/*
 * Follows the machine's connectivity and reports the outcome of the exit checks. Each changed
 * signal of the watch starts a detached read of the connectivity kinds, and the first kind becomes
 * the current connectivity. checkNetStatusAndUploadLog needs that value to be something other than
 * kNone. It then runs the diagnosis through the SOCKS port stored by setConnectionInfo, and runs
 * it a second time when a side failed. It builds a JSON body from the device report info and the
 * successful results, then hands it to _uploadLog. _uploadLog sends the body again, detached,
 * while the failure count stays below the limit.
 */
#include "vpn/global_network_service.h"

#include "network/http_utils_no_encrypt.h"
#include "utils/device_utils.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/connectivity_source.h"
#include "vpn/network_detector_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QNetworkInformation>

namespace {

using Json = nlohmann::ordered_json;

const QString kGlobalNetworkServiceTag = QStringLiteral("[GlobalNetworkService] ");
// Without a network information backend the kinds are looked at this often.
constexpr std::chrono::milliseconds kPollPeriod{30000};

// Error line for detached tasks that end in an exception; describeError turns the exception_ptr
// into text.
void logFailure(const QString &what, std::exception_ptr error)
{
    Log::e(kGlobalNetworkServiceTag + what + QStringLiteral(" 失败: ") + vrel::async::describeError(error));
}

} // namespace

ConnectivityWatch *ConnectivityWatch::system(QObject *owner)
{
    auto *made = new ConnectivityWatch(owner);
    // Both signals of the network information feed the one changed signal, so a reachability
    // change and a medium change start the same read.
    if (QNetworkInformation::loadDefaultBackend()) {
        QNetworkInformation *information = QNetworkInformation::instance();
        QObject::connect(information, &QNetworkInformation::reachabilityChanged, made, &ConnectivityWatch::changed);
        QObject::connect(information, &QNetworkInformation::transportMediumChanged, made, &ConnectivityWatch::changed);
    } else {
        // With no backend, the clock emits changed every kPollPeriod, tied to the new watch.
        vrel::async::Clock::instance().schedule(
            kPollPeriod, [made] { emit made->changed(); }, made, true);
    }
    return made;
}

GlobalNetworkService::GlobalNetworkService(ConnectivityWatch *watch, Diagnose diagnose, QObject *parent)
    : QObject(parent), _watch(watch), _diagnose(std::move(diagnose)), _currentConnectivity(ConnectivitySource::kNone)
{
    // An empty Diagnose falls back to a NetworkDiagnosis captured by value in the lambda, so the
    // default check lives as long as the stored function.
    if (!_diagnose)
        _diagnose = [diagnosis = NetworkDiagnosis()](quint16 port) { return diagnosis.startDiagnose(port); };
}

void GlobalNetworkService::initNetworkObserver()
{
    Log::i(kGlobalNetworkServiceTag + QStringLiteral("initNetworkObserver 注册全局网络状态监听器"));
    // Without this guard, each call would connect another handler, and every change would start
    // several reads.
    if (_observing)
        return;
    _observing = true;
    // The QPointer reads null when the watch has been deleted, so a system watch is made as a
    // child of this service.
    if (_watch.isNull())
        _watch = ConnectivityWatch::system(this);
    connect(_watch.data(), &ConnectivityWatch::changed, this, [this] {
        vrel::async::startDetached(_readConnectivity(),
                                   [](std::exception_ptr e) { logFailure(QStringLiteral("网络状态读取"), e); });
    });
    // The first read runs at once, so currentConnectivity does not stay kNone until the first
    // change.
    vrel::async::startDetached(_readConnectivity(),
                               [](std::exception_ptr e) { logFailure(QStringLiteral("网络状态读取"), e); });
}

QCoro::Task<> GlobalNetworkService::_readConnectivity()
{
    const QStringList kinds = co_await NetworkDetectorUtils::connectivity();
    Log::i(kGlobalNetworkServiceTag + QStringLiteral("网络状态变更：data=") + kinds.join(QStringLiteral(", ")));
    // An empty kinds list gives kNone, which makes checkNetStatusAndUploadLog skip its check.
    _currentConnectivity = kinds.isEmpty() ? ConnectivitySource::kNone : kinds.constFirst();
}

void GlobalNetworkService::setConnectionInfo(ConnectionInfoModel info, quint16 socksPort)
{
    _connectionInfo = std::move(info);
    _socksPort = socksPort;
}

QCoro::Task<> GlobalNetworkService::checkNetStatusAndUploadLog(QString reason)
{
    if (_currentConnectivity == ConnectivitySource::kNone) {
        Log::i(kGlobalNetworkServiceTag +
               QStringLiteral("_checkNetStatusAndUploadLog 没有网络连接，不进行网络状况检查"));
        co_return;
    }
    const NetDiagnosisResult first = co_await _diagnose(_socksPort);
    if (!first.isConnected) {
        Log::i(kGlobalNetworkServiceTag + QStringLiteral("_checkNetStatusAndUploadLog 当前未加速，不进行网络状况上报"));
        co_return;
    }
    QString reasonText = reason + QStringLiteral("：") + first.conclusion;
    std::optional<NetDiagnosisResult> second;
    // The second run is skipped only when both sides succeeded. For example, with a direct success
    // and a proxy failure, the service waits 2 s, runs again, and the reason gains the second
    // conclusion on a new line.
    if (first.directDomain.success && first.proxy.success) {
        Log::i(kGlobalNetworkServiceTag + QStringLiteral("_checkNetStatusAndUploadLog 网络状况正常"));
    } else {
        co_await vrel::async::Clock::instance().sleep(kSecondRunDelay);
        second = co_await _diagnose(_socksPort);
        reasonText += QStringLiteral("\n ") + second->conclusion;
    }
    Log::i(kGlobalNetworkServiceTag + QStringLiteral("_checkNetStatusAndUploadLog 网络状况检测完成，即将汇总日志上报"));

    std::optional<ReportNode> node;
    // The node is sent only after setConnectionInfo; a missing address or port becomes an empty
    // string.
    if (_connectionInfo)
        node = ReportNode{_connectionInfo->address().value_or(QString()),
                          _connectionInfo->requestPort().value_or(QString())};
    const QString info = co_await DeviceUtils::getNetReportInfo(node);
    const std::optional<Json> head = vrel::json::parse(info);
    // Info that is unparseable or not an object gives an empty object, so the reason and the
    // message are still sent.
    Json body = head && head->is_object() ? *head : Json::object();
    body["reason"] = vrel::json::fromQString(reasonText);

    // For each side, this prefers the first run's result, then the second's. If the proxy failed
    // first and succeeded on the second run, the second run's proxy result is used. When neither
    // run succeeded it returns nullptr, which _toReportResult turns into JSON null.
    auto pick = [&first, &second](const NetResult NetDiagnosisResult::*side) -> const NetResult * {
        if ((first.*side).success)
            return &(first.*side);
        if (second && ((*second).*side).success)
            return &((*second).*side);
        return nullptr;
    };
    const Json message = {{"user", _toReportResult(pick(&NetDiagnosisResult::directDomain))},
                          {"node", _toReportResult(pick(&NetDiagnosisResult::proxy))}};
    // The message is sent as a string holding serialized JSON, not as a nested object.
    body["message"] = vrel::json::fromQString(vrel::json::dump(message));
    co_await _uploadLog(std::move(body));
}

QCoro::Task<> GlobalNetworkService::_uploadLog(Json body)
{
    Log::i(kGlobalNetworkServiceTag + QStringLiteral("_uploadLog 上报参数=") + vrel::json::dump(body));
    const HttpUtilsNoEncrypt client;
    const ApiResponse<Json> answer = co_await client.post(kReportPath, body);
    // Code 0 and code 200 both count as success and reset the failure count.
    if (answer.code == 0 || answer.code == 200) {
        Log::i(kGlobalNetworkServiceTag + QStringLiteral("_uploadLog 网络状况检测日志上报成功"));
        _uploadFailures = 0;
        co_return;
    }
    Log::e(kGlobalNetworkServiceTag + QStringLiteral("_uploadLog 网络状况检测日志上报失败：") + answer.toString());
    ++_uploadFailures;
    // With kUploadAttempts 3, a count of 1 or 2 sends again and a count of 3 stops. The count is
    // reset only by a success, so after three failures a later report is not sent again when it
    // fails.
    if (_uploadFailures < kUploadAttempts)
        vrel::async::startDetached(_uploadLog(std::move(body)),
                                   [](std::exception_ptr e) { logFailure(QStringLiteral("_uploadLog"), e); });
}

GlobalNetworkService::Json GlobalNetworkService::_toReportResult(const NetResult *result)
{
    // A null pointer and a failed result both give JSON null.
    if (result == nullptr || !result->success)
        return nullptr;
    return Json{{"success", true},
                {"ip", vrel::json::fromQString(result->ip)},
                {"ms", result->delayMs},
                {"raw",
                 {{"provider", result->provider ? vrel::json::fromQString(*result->provider) : Json(nullptr)},
                  {"value", result->raw ? *result->raw : Json(nullptr)}}}};
}

#include "moc_global_network_service.cpp"
