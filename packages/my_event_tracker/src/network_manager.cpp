/*
 * Builds an event upload from the config, user info, device info and events, then posts it as JSON
 * over HTTPS with retries. sendEvents serializes the body once. _trySendRequest loops over
 * attempts: it resolves the URL again each time, posts, and on failure consults retryPredicate,
 * retryHook and an exponential backoff. The result is true only for an empty batch or a response
 * code of 0 or 200. Sending needs _userInfo to be set first.
 */
#include "my_event_tracker/network_manager.h"

#include "my_event_tracker/event_request.h"
#include "my_event_tracker/tracker_log.h"
#include "my_http_client/my_http_client.h"

#include <vrel_async/clock.h>
#include <vrel_async/errors.h>

#include <stdexcept>

using namespace std::chrono_literals;
using vrel::async::Clock;
using vrel::async::describeError;

namespace {

const QString kTag = QStringLiteral("[NetworkManager]");
// This one value serves as the connect, send and receive timeout for every attempt.
constexpr std::chrono::milliseconds kLimit = 30s;

} // namespace

NetworkManager::NetworkManager(TrackerConfig config, std::shared_ptr<MyDeviceInfoProvider> provider)
    : _config(std::move(config)), _provider(std::move(provider))
{
}

QString NetworkManager::originOf(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString origin = url.scheme() + QStringLiteral("://") + host;
    const int port = url.port();
    if (port != -1 && port != 80 && port != 443)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

QCoro::Task<bool> NetworkManager::sendEvents(std::vector<BaseEvent> events)
{
    auto self = shared_from_this();
    // An empty batch counts as sent without touching the network.
    if (events.empty())
        co_return true;
    if (!_userInfo) {
        toLogError(kTag, QStringLiteral("用户信息为空，中断此次上报，待设置用户信息后即可汇总上报"));
        co_return false;
    }
    std::optional<Json> deviceInfo;
    // Without a provider, deviceInfo stays empty and the request carries none.
    if (_provider)
        deviceInfo = co_await _provider->getDeviceInfo();
    _deviceInfo = deviceInfo;

    EventRequest request;
    request.appName = _config.appName;
    request.appVersion = _config.appVersion;
    request.appVersionCode = _config.appVersionCode;
    // The timestamp is taken once when the request is built, not on each retry.
    request.timestamp = Clock::instance().epochMs();
    request.userInfo = _userInfo ? *_userInfo : Json::object();
    request.deviceInfo = std::move(deviceInfo);
    for (const BaseEvent &event : events)
        request.events.push_back(event.toJson());
    const QByteArray body = my_http_data::dump(request.toJson()).toUtf8();
    // The body is serialized once and reused unchanged for every attempt.
    co_return co_await _trySendRequest(body, 0);
}

QCoro::Task<bool> NetworkManager::_trySendRequest(QByteArray body, int attempt)
{
    auto self = shared_from_this();
    for (;;) {
        QString address;
        qint64 code = -1;
        std::exception_ptr error;
        try {
            // The address is read again on each loop, so a change made by the retry hook applies
            // to the next attempt.
            address = _config.urlProvider ? _config.urlProvider() : QString();
            // An unparsable address, or one missing a scheme or host, throws. The catch below
            // treats that as code -1.
            const QUrl url(address, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
                throw std::invalid_argument("Invalid URL: " + address.toStdString());
            // Events carry the user and the device: they travel over TLS only.
            if (url.scheme() != QLatin1String("https"))
                throw std::invalid_argument("Not an https URL: " + address.toStdString());
            MYHttpConfig config;
            config.connectTimeout = kLimit;
            config.sendTimeout = kLimit;
            config.receiveTimeout = kLimit;
            config.baseUrl = originOf(url);
            config.contentType = MYContentType::json;
            config.responseType = MYResponseType::json;
            auto client = MYHttpClient::create(config, _config.inspector);
            MYHttpRequest request;
            // Only the path is carried over from the address; the origin goes into baseUrl and any
            // query is not sent.
            request.path = url.path();
            request.data = body;
            request.option.headers =
                MYHttpHeaders{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
            MYHttpResponse<Json> response = co_await client->post<Json>(std::move(request));
            // Any other code is logged and handed to the retry logic below.
            if (response.code == 0 || response.code == 200)
                co_return true;
            toLogError(kTag, QStringLiteral("事件上报失败: ") + response.toString());
            code = response.code;
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            toLogError(kTag, QStringLiteral("事件上报发生异常: ") + describeError(error));
            try {
                // The address is read again because the failure may have come before it was
                // assigned. If the provider throws, an empty address is passed on.
                address = _config.urlProvider ? _config.urlProvider() : QString();
            } catch (...) {
                address.clear();
            }
            code = -1;
        }

        // The failure: retried only when the predicate allows it.
        if (!_config.retryPredicate || !_config.retryPredicate(code))
            co_return false;
        bool switched = false;
        if (_config.retryHook) {
            try {
                // A hook that throws counts as not switched.
                switched = co_await _config.retryHook(address, code);
            } catch (...) {
                switched = false;
            }
        }
        if (switched) {
            // After a switch, the request is retried at once without sleeping, but the attempt
            // still counts toward maxRetries.
            if (attempt >= _config.maxRetries)
                co_return false;
            ++attempt;
            continue;
        }
        const int next = attempt + 1;
        if (next > _config.maxRetries)
            co_return false;
        // The backoff doubles each time: 2s, 4s, then 8s. With maxRetries 3, that gives four
        // attempts in total before returning false.
        co_await Clock::instance().sleep(std::chrono::seconds(1LL << next));
        attempt = next;
    }
}
