/*
 * Handles two envelope codes in each decoded answer. For 4003, under a lock, it refreshes the
 * token against the request origin's /s/v1/init and replays the request. For 4022 outside the
 * login paths, it signs the user out, emits the device-limit notice and later completes the answer
 * with the same refresh and replay, run detached. Refresh and replay each use a fresh client that
 * carries only the envelope and recorder stages. A failure of either becomes one transport failure
 * that keeps the original as its cause.
 */
#include "network/net_token_interceptor.h"

#include "core/dependency_registry.h"
#include "core/seams/device_limit.h"
#include "core/seams/user_session.h"
#include "network/api_notices.h"
#include "network/api_response.h"
#include "network/encrypt_interceptor.h"
#include "network/http_utils.h"
#include "network/owner_ketra_interceptor.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <stdexcept>

using vrel::async::Completion;
using Json = nlohmann::ordered_json;

namespace {

// Retries after the first attempt: with retryCount starting at 0, the loop makes up to four
// refresh attempts with three pauses between them.
constexpr int kMaxRefreshRetries = 3;
constexpr std::chrono::milliseconds kRefreshPause{1000};

// Built anew for each call, with default limits and only these two stages, so a replayed or init
// request never passes through this token stage again.
std::shared_ptr<HttpClient> envelopeClient()
{
    return HttpClient::create(HttpLimits{},
                              {std::make_shared<EncryptInterceptor>(), std::make_shared<OwnerKetraInterceptor>()});
}

QUrl originOf(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme());
    origin.setHost(url.host());
    origin.setPort(url.port());
    origin.setPath(QStringLiteral("/"));
    return origin;
}

HttpFailure refreshFailure(HttpFailure cause)
{
    return HttpFailure::transport(TransportKind::unknown, QStringLiteral("Token refresh failed, please login again"),
                                  std::move(cause));
}

} // namespace

bool NetTokenInterceptor::isLoginRequest(const QUrl &url)
{
    const QString path = url.path();
    return path == QLatin1String("/s/v1/sms/verify") || path == QLatin1String("/s/v1/wechat/login/pc") ||
           path == QLatin1String("/s/v1/sso/hwlogin");
}

std::shared_ptr<NetTokenInterceptor> NetTokenInterceptor::create()
{
    return std::shared_ptr<NetTokenInterceptor>(new NetTokenInterceptor());
}

QCoro::Task<ResponseStep> NetTokenInterceptor::onResponse(HttpResponse answer)
{
    // Answers without a JSON object body, and requests that carry their own login token, skip both
    // code checks.
    if (!answer.body || !answer.body->is_object() || answer.request.ownLoginToken)
        co_return ResponseStep::next(std::move(answer));
    const auto code = vrel::json::readInt(*answer.body, "code");
    if (code.ok() && *code.value == 4003) {
        Log::network(QStringLiteral("token失效，即将进行刷新操作"));
        // The refresh and replay are awaited inline, so this answer holds its place in the stage
        // until the replay's outcome is known.
        HttpOutcome outcome = co_await _handleTokenInvalid(shared_from_this(), std::move(answer));
        if (auto *replayed = std::get_if<HttpResponse>(&outcome))
            co_return ResponseStep::resolve(std::move(*replayed));
        co_return ResponseStep::reject(std::move(std::get<HttpFailure>(outcome)));
    }
    // A 4022 on a login path is that login's own refusal and falls through to next() unchanged.
    if (code.ok() && *code.value == 4022 && !isLoginRequest(answer.request.url)) {
        Log::network(QStringLiteral("账号在其他地方登录，即将进行下线操作"));
        auto finished = Completion<HttpOutcome>::create();
        // Not awaited here: the sign-out sends a request through this same client, and its answer
        // must get past this stage while this 4022 answer is held by later().
        vrel::async::startDetached(_handleDeviceLimit(shared_from_this(), std::move(answer), finished));
        co_return ResponseStep::later(finished);
    }
    co_return ResponseStep::next(std::move(answer));
}

QCoro::Task<HttpOutcome> NetTokenInterceptor::_handleTokenInvalid(std::shared_ptr<NetTokenInterceptor> self,
                                                                  HttpResponse answer)
{
    // Serialises refreshes. A second 4003 waits for the first refresh and replay to finish and
    // then refreshes again, because _retryRequestWithNewToken always refreshes.
    auto guard = co_await self->_lock.lock();
    std::optional<HttpFailure> cause;
    try {
        HttpOutcome replay = co_await _retryRequestWithNewToken(answer.request);
        if (auto *response = std::get_if<HttpResponse>(&replay))
            co_return std::move(*response);
        // Only a failed replay reaches this line; a successful one has already returned.
        cause = std::move(std::get<HttpFailure>(replay));
    } catch (const std::exception &e) {
        // Exceptions, including the throw after the last refresh attempt, become a failure value,
        // so the caller never sees an exception from this path.
        cause = HttpFailure::other(vrel::async::describeError(e));
    }
    co_return refreshFailure(std::move(*cause));
}

QCoro::Task<HttpOutcome> NetTokenInterceptor::_retryRequestWithNewToken(HttpRequest request)
{
    co_await _refreshTokenWithRetry(request);
    const UserSession *user = DependencyRegistry::instance().find<UserSession>();
    // With no registered session or an empty token, the replay goes out without Authorization
    // rather than with the rejected one.
    const QString current = user != nullptr ? user->token() : QString();
    if (current.isEmpty())
        request.removeHeader("Authorization");
    else
        request.setHeader("Authorization", current.toUtf8());
    // The body is the text the envelope stage made on the first attempt: the
    // replay client's envelope stage sends it unchanged, and the service
    // decrypts it with the key of the unchanged timestamp.
    auto replayClient = envelopeClient();
    co_return co_await replayClient->send(std::move(request));
}

QCoro::Task<> NetTokenInterceptor::_refreshTokenWithRetry(HttpRequest request, int retryCount)
{
    // Trace: attempt with retryCount 0 fails and is logged as retry 1, and so on. After the
    // attempt with retryCount 3 fails, 3 >= 3 holds and the loop throws.
    for (;; ++retryCount) {
        bool refreshed = false;
        try {
            co_await _refreshToken(request);
            refreshed = true;
        } catch (const std::exception &) {
        }
        if (refreshed)
            co_return;
        if (retryCount >= kMaxRefreshRetries) {
            Log::e(QStringLiteral("[NetTokenInterceptor] Token refresh failed after 3 attempts"));
            throw std::runtime_error("Token refresh failed after 3 attempts");
        }
        Log::network(QStringLiteral("[NetTokenInterceptor] Token refresh failed, retry count: ") +
                     QString::number(retryCount + 1));
        // The pause uses the library clock, so a test clock can advance it.
        co_await vrel::async::Clock::instance().sleep(kRefreshPause);
    }
}

QCoro::Task<> NetTokenInterceptor::_refreshToken(HttpRequest request)
{
    HttpRequest init;
    init.method = "POST";
    init.url = originOf(request.url).resolved(QUrl(QStringLiteral("/s/v1/init")));
    // Headers get a fresh timestamp, unlike the replay, which keeps the failed request's headers
    // apart from Authorization.
    init.headers = HttpUtils::buildHeaders(vrel::async::Clock::instance().epochMicros());
    auto refreshClient = envelopeClient();
    HttpOutcome outcome = co_await refreshClient->send(std::move(init));
    auto *answer = std::get_if<HttpResponse>(&outcome);
    // A transport failure throws here, and the retry loop catches it and counts it as a failed
    // attempt.
    if (answer == nullptr)
        throw std::runtime_error("Token refresh failed");
    ApiResponse<Json> parsed = HttpUtils::_parseResponse(*answer);
    if (!parsed.isSuccess()) {
        Log::e(QStringLiteral("token刷新失败"));
        throw std::runtime_error("Token refresh failed");
    }
    Log::network(QStringLiteral("token刷新成功"));
    // Without a registered UserSession, the init answer is checked but applied nowhere, so the
    // replay then goes out with no Authorization.
    if (UserSession *user = DependencyRegistry::instance().find<UserSession>())
        co_await user->applyInitData(parsed.data);
}

// The sign-out is awaited before the replay starts, so the refresh and replay run against the
// cleared session.
QCoro::Task<> NetTokenInterceptor::_handleDeviceLimit(std::shared_ptr<NetTokenInterceptor> self, HttpResponse answer,
                                                      std::shared_ptr<Completion<HttpOutcome>> finished)
{
    // The boost stops and the user is cleared before the replay goes out as
    // a guest.
    if (DeviceLimitSignOut *signOut = DependencyRegistry::instance().find<DeviceLimitSignOut>())
        co_await signOut->signOut();

    // The guest refresh and the replay finish the answer; the notice does not
    // wait for them.
    vrel::async::startDetached(_finishWithReplay(self, std::move(answer), finished));
    // Emitted once the replay has been started, without waiting for its outcome.
    emit ApiNotices::instance().deviceLimitReached();
}

QCoro::Task<> NetTokenInterceptor::_finishWithReplay(std::shared_ptr<NetTokenInterceptor> self, HttpResponse answer,
                                                     std::shared_ptr<Completion<HttpOutcome>> finished)
{
    // Uses the same locked refresh and replay as 4003. Its outcome, a replayed answer or the
    // wrapped refresh failure, completes the Completion that onResponse returned through later().
    HttpOutcome outcome = co_await _handleTokenInvalid(std::move(self), std::move(answer));
    finished->complete(std::move(outcome));
}
