/*
 * Pairs two messenger ends that forward to each other through queued calls on the hub's thread.
 * Sending checks the thread and then posts delivery to the peer. The peer looks up its own handler
 * and wraps the reply so that it answers at most once, again through a queued call.
 */
#include "messenger_hub.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtGlobal>

namespace vrel::engine {

class MessengerHub::End : public BinaryMessenger {
public:
    End(MessengerHub *hub, const char *label) : _hub(hub), _label(label) {}

    void setPeer(End *peer) { _peer = peer; }

    bool send(const std::string &channel, ByteBuffer message, BinaryReply reply) const override
    {
        // Sends are accepted only from the hub's thread; otherwise the caller gets false and
        // nothing is queued.
        if (QThread::currentThread() != _hub->thread()) {
            qCritical("[Messenger] %s side: message on %s refused: sent from a thread other than the main thread",
                      _label, channel.c_str());
            return false;
        }
        // Guards the queued call: if the hub is gone by then, nothing is delivered. The peer is
        // owned by the hub, so checking the hub covers the raw peer pointer too.
        QPointer<MessengerHub> hub(_hub);
        End *peer = _peer;
        QMetaObject::invokeMethod(
            _hub,
            [hub, peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
                if (hub.isNull())
                    return;
                peer->deliver(channel, message, std::move(reply));
            },
            Qt::QueuedConnection);
        return true;
    }

    void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) override
    {
        // A null handler unregisters the channel, so later messages on it get the empty reply.
        if (handler)
            _handlers[channel] = std::move(handler);
        else
            _handlers.erase(channel);
    }

private:
    // Runs the handler of this side for a message that came from the peer. The
    // reply goes back on a later turn, and only once.
    void deliver(const std::string &channel, const ByteBuffer &message, BinaryReply reply)
    {
        auto wrapped = [hub = QPointer<MessengerHub>(_hub), reply = std::move(reply),
                        answered = false](const ByteBuffer &bytes) mutable {
            // A second answer is dropped, and so is any answer when the sender passed no reply.
            if (answered || !reply)
                return;
            answered = true;
            QMetaObject::invokeMethod(
                hub.data(),
                [hub, reply, bytes]() {
                    if (!hub.isNull())
                        reply(bytes);
                },
                Qt::QueuedConnection);
        };
        auto it = _handlers.find(channel);
        if (it == _handlers.end()) {
            // With no handler, the message is answered at once with an empty buffer, which the
            // method codec reads as not implemented.
            wrapped(ByteBuffer{});
            return;
        }
        // Copy: the handler may replace itself while it runs.
        BinaryMessageHandler handler = it->second;
        handler(message, std::move(wrapped));
    }

    MessengerHub *_hub;
    const char *_label;
    End *_peer = nullptr;
    std::map<std::string, BinaryMessageHandler> _handlers;
};

MessengerHub::MessengerHub()
    : _program(std::make_unique<End>(this, "program")), _app(std::make_unique<End>(this, "app"))
{
    // Cross-links the ends: what one end sends, the other end's handlers receive.
    _program->setPeer(_app.get());
    _app->setPeer(_program.get());
}

MessengerHub::~MessengerHub() = default;

BinaryMessenger *MessengerHub::programSide() const
{
    return _program.get();
}

BinaryMessenger *MessengerHub::appSide() const
{
    return _app.get();
}

} // namespace vrel::engine
