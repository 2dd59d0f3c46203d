#pragma once

// ReplyWatch: watches one QNetworkReply for the HTTP clients: the time limits
// of its phases, an optional cancel token, and its end.
//
// Phases: connect runs from the start (or from the start of a new connection)
// until the TLS handshake is done or the body starts going out; send until the
// whole request is written; receive is the longest silence allowed while the
// answer comes in. A phase past its limit aborts the reply as
// connectionTimeout, sendTimeout or receiveTimeout; a cancelled token aborts
// it as cancel. An absent limit is no limit. Timers come from the clock in use
// (clock.h).
//
// finished() completes from the event loop after the reply has finished, never
// from inside the reply's own signal. Main thread only; hold the watch in a
// std::shared_ptr and call start() once.

#include "vrel_async/cancel_token.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/transport_kind.h"

#include <QNetworkReply>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vrel::async {

class ReplyWatch : public std::enable_shared_from_this<ReplyWatch> {
public:
    struct Limits {
        std::optional<std::chrono::milliseconds> connect;
        std::optional<std::chrono::milliseconds> send;
        std::optional<std::chrono::milliseconds> receive;
    };

    ReplyWatch(QNetworkReply *reply, Limits limits);
    ~ReplyWatch();
    ReplyWatch(const ReplyWatch &) = delete;
    ReplyWatch &operator=(const ReplyWatch &) = delete;

    void start(const std::optional<CancelToken> &cancelToken = std::nullopt);

    Completion<void>::Awaiter finished() { return _finished->wait(); }

    // How the watch aborted the reply, if it did.
    std::optional<TransportKind> abortedAs() const { return _aborted; }
    // The reply ended (finished or aborted) while still on its way to the
    // server: no server has seen the request.
    bool endedInConnect() const { return _endedIn == Phase::connect; }
    // The reply reported TLS errors (its certificate was refused).
    bool sslFailed() const { return _sslFailed; }
    // The reason given to the cancel token that aborted the reply.
    QString cancelReason() const { return _cancelReason; }
    // The message of a time-out abort ("The connection took longer than
    // 10000 ms"); empty otherwise.
    QString timeoutMessage() const;

private:
    enum class Phase { connect, send, receive, done };

    void _arm(Phase phase);
    void _abort(TransportKind kind);

    QPointer<QNetworkReply> _reply;
    Limits _limits;
    Phase _phase = Phase::connect;
    Phase _endedIn = Phase::connect;
    std::shared_ptr<TimerHandle> _timer;
    std::optional<TransportKind> _aborted;
    bool _sslFailed = false;
    QString _cancelReason;
    CancelToken::Registration _cancelRegistration;
    std::shared_ptr<Completion<void>> _finished = Completion<void>::create();
};

} // namespace vrel::async
