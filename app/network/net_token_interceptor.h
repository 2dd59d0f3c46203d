#pragma once

// NetTokenInterceptor: the last, queued stage of the shared client and of
// every bound client. It acts on two codes of the decrypted envelope:
//  - 4003 (login token invalid): under the stage's lock, obtain a new token
//    from /s/v1/init on the failed request's origin (at most four attempts,
//    1 s apart) and replay the request on a one-shot client with its first
//    timestamp and ciphertext and the new Authorization; the caller receives
//    the replay's answer, or kind unknown "Token refresh failed, please login
//    again" (-1010) when the refresh or the replay fails.
//  - 4022 (too many devices): have the registry's DeviceLimitSignOut stop a
//    running boost and clear the user, refresh and replay as a guest, and
//    report ApiNotices::deviceLimitReached (the shell shows the "账号登出"
//    notice that offers a login). This path leaves
//    the queue at once: the boost stop sends its own request through the same
//    client, whose answer must be able to pass this stage while the 4022
//    answer waits for its replay.
//    A login request's 4022 is the login's own answer (the device-limit
//    refusal its caller hands to device management): it passes unchanged,
//    the user and the boost stay as they are and no notice shows.
// Every other answer passes unchanged, and so does every answer to a request
// that carries a login token of its own (HttpRequest::ownLoginToken).
//
// The user is the registry's UserSession.

#include "network/http_client.h"
#include "vrel_async/async_lock.h"
#include "vrel_async/completion.h"

#include <memory>

class NetTokenInterceptor : public Interceptor, public std::enable_shared_from_this<NetTokenInterceptor> {
public:
    static std::shared_ptr<NetTokenInterceptor> create();

    // The login requests (SMS code, WeChat, Huawei), by the path of the URL.
    static bool isLoginRequest(const QUrl &url);

    QCoro::Task<ResponseStep> onResponse(HttpResponse answer) override;
    vrel::async::AsyncLock *queue(StagePhase phase) override { return &_queues[static_cast<int>(phase)]; }

private:
    NetTokenInterceptor() = default;

    static QCoro::Task<HttpOutcome> _handleTokenInvalid(std::shared_ptr<NetTokenInterceptor> self, HttpResponse answer);
    static QCoro::Task<HttpOutcome> _retryRequestWithNewToken(HttpRequest request);
    static QCoro::Task<> _refreshTokenWithRetry(HttpRequest request, int retryCount = 0);
    static QCoro::Task<> _refreshToken(HttpRequest request);
    static QCoro::Task<> _handleDeviceLimit(std::shared_ptr<NetTokenInterceptor> self, HttpResponse answer,
                                            std::shared_ptr<vrel::async::Completion<HttpOutcome>> finished);
    static QCoro::Task<> _finishWithReplay(std::shared_ptr<NetTokenInterceptor> self, HttpResponse answer,
                                           std::shared_ptr<vrel::async::Completion<HttpOutcome>> finished);

    vrel::async::AsyncLock _queues[3];
    vrel::async::AsyncLock _lock;
};
