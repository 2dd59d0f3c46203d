/*
 * Puts a time limit on each phase of one network reply: connecting, then sending, then receiving,
 * where the receive limit restarts on each sign of progress. start() hooks the reply's signals to
 * move the phase forward and re-arm a single timer. A timer that fires, or a cancel, aborts the
 * reply and records the reason and the phase. On finish, the timer and the registration are
 * dropped and the completion is completed from the event loop.
 */
#include "vrel_async/reply_watch.h"

#include <QMetaObject>

namespace vrel::async {

namespace {

QString millisText(std::chrono::milliseconds limit)
{
    return QString::number(limit.count()) + QStringLiteral(" ms");
}

} // namespace

ReplyWatch::ReplyWatch(QNetworkReply *reply, Limits limits) : _reply(reply), _limits(limits) {}

ReplyWatch::~ReplyWatch()
{
    if (_timer)
        _timer->cancel();
}

void ReplyWatch::start(const std::optional<CancelToken> &cancelToken)
{
    // The handlers hold only a weak pointer, so once the watch is gone they do nothing; this needs
    // the watch to be owned by a shared_ptr.
    std::weak_ptr<ReplyWatch> weak = weak_from_this();
    QNetworkReply *reply = _reply;
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, reply, [weak] {
        // The phase checks stop late or repeated signals from moving the phase backwards; for
        // example, an encrypted signal after the request was sent does not re-arm the send limit.
        if (auto self = weak.lock(); self && self->_phase == Phase::connect)
            self->_arm(Phase::connect);
    });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [weak] {
        if (auto self = weak.lock(); self && self->_phase == Phase::connect)
            self->_arm(Phase::send);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [weak](qint64 sent, qint64) {
        auto self = weak.lock();
        // Only bytes actually sent count as send progress; a zero-byte report leaves the connect
        // limit running.
        if (self && sent > 0 && (self->_phase == Phase::connect || self->_phase == Phase::send))
            self->_arm(Phase::send);
    });
    QObject::connect(reply, &QNetworkReply::requestSent, reply, [weak] {
        if (auto self = weak.lock(); self && self->_phase != Phase::done)
            self->_arm(Phase::receive);
    });
    auto progress = [weak] {
        if (auto self = weak.lock(); self && self->_phase == Phase::receive)
            self->_arm(Phase::receive);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, progress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [weak] {
        if (auto self = weak.lock())
            self->_sslFailed = true;
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // An abort has already set _endedIn; otherwise the reply ended on its own in its current
        // phase.
        if (self->_phase != Phase::done && !self->_aborted)
            self->_endedIn = self->_phase;
        self->_phase = Phase::done;
        if (self->_timer)
            self->_timer->cancel();
        self->_cancelRegistration.reset();
        // Resume the waiting request from the event loop, never from inside
        // the reply's own signal.
        auto finished = self->_finished;
        QMetaObject::invokeMethod(
            self->_reply, [finished] { finished->complete(); }, Qt::QueuedConnection);
    });
    // The connect limit is armed at once, so a reply that never starts connecting still times out.
    _arm(Phase::connect);
    if (cancelToken) {
        auto token = *cancelToken;
        _cancelRegistration = token.onCancel([weak, token] {
            if (auto self = weak.lock()) {
                self->_cancelReason = token.reason();
                self->_abort(TransportKind::cancel);
            }
        });
    }
}

QString ReplyWatch::timeoutMessage() const
{
    if (!_aborted)
        return {};
    // Only the three time-outs produce a message; a cancel, or no abort at all, gives an empty
    // string.
    switch (*_aborted) {
    case TransportKind::connectionTimeout:
        return QStringLiteral("The connection took longer than ") + millisText(*_limits.connect);
    case TransportKind::sendTimeout:
        return QStringLiteral("Sending the request took longer than ") + millisText(*_limits.send);
    case TransportKind::receiveTimeout:
        return QStringLiteral("The answer was silent for longer than ") + millisText(*_limits.receive);
    default:
        return {};
    }
}

void ReplyWatch::_arm(Phase phase)
{
    if (_timer)
        _timer->cancel();
    _timer.reset();
    _phase = phase;
    std::optional<std::chrono::milliseconds> limit = _limits.connect;
    TransportKind kind = TransportKind::connectionTimeout;
    if (phase == Phase::send) {
        limit = _limits.send;
        kind = TransportKind::sendTimeout;
    } else if (phase == Phase::receive) {
        limit = _limits.receive;
        kind = TransportKind::receiveTimeout;
    }
    // When a phase has no limit set, that phase runs without a timer.
    if (!limit)
        return;
    std::weak_ptr<ReplyWatch> weak = weak_from_this();
    // The reply is the timer's context, so the timer ends together with the reply.
    _timer = Clock::instance().schedule(
        *limit,
        [weak, kind] {
            if (auto self = weak.lock())
                self->_abort(kind);
        },
        _reply);
}

void ReplyWatch::_abort(TransportKind kind)
{
    // Only the first abort counts, and nothing is aborted once the reply has finished or been
    // deleted.
    if (_phase == Phase::done || _aborted || _reply.isNull())
        return;
    _aborted = kind;
    _endedIn = _phase;
    _reply->abort();
}

} // namespace vrel::async
