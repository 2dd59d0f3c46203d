/*
 * Turns messenger traffic into method calls and answers. An incoming message is decoded into a
 * MethodCall and handed over together with a MethodResult that owns the reply. Outgoing calls are
 * encoded, and their reply bytes are decoded into a MethodResponse for the caller.
 */
#include "method_channel.h"

#include <QtGlobal>

namespace vrel::engine {

MethodResult::MethodResult(std::string channel, std::string method, BinaryReply reply)
    : _channel(std::move(channel)), _method(std::move(method)), _reply(std::move(reply))
{
}

MethodResult::~MethodResult()
{
    // A result destroyed without an answer still replies with an empty buffer, which decodes as
    // not implemented.
    if (!_answered) {
        qWarning("[MethodChannel] %s on %s was dropped without an answer", _method.c_str(), _channel.c_str());
        if (_reply)
            _reply(ByteBuffer{});
    }
}

// Marks the result answered; a second answer of any kind is logged and refused.
bool MethodResult::_take(const char *kind)
{
    if (_answered) {
        qWarning("[MethodChannel] %s on %s answered twice; the %s answer is ignored", _method.c_str(), _channel.c_str(),
                 kind);
        return false;
    }
    _answered = true;
    return true;
}

void MethodResult::success(const EncodableValue &value)
{
    if (_take("success") && _reply)
        _reply(StandardMethodCodec::instance().encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string &code, const std::string &message, const EncodableValue &details)
{
    if (_take("error") && _reply)
        _reply(StandardMethodCodec::instance().encodeErrorEnvelope(code, message, details));
}

void MethodResult::notImplemented()
{
    // An empty buffer is the not-implemented answer.
    if (_take("not-implemented") && _reply)
        _reply(ByteBuffer{});
}

MethodChannel::MethodChannel(BinaryMessenger *messenger, std::string name)
    : _messenger(messenger), _name(std::move(name))
{
}

MethodChannel::~MethodChannel()
{
    // Clears the name's handler only when this channel installed one; otherwise any handler on
    // that name stays.
    if (_hasHandler)
        _messenger->setMessageHandler(_name, nullptr);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        _hasHandler = false;
        return;
    }
    _hasHandler = true;
    // The handler captures its own copy of the name, so it does not read from this channel object.
    _messenger->setMessageHandler(_name, [name = _name, handler = std::move(handler)](const ByteBuffer &message,
                                                                                      BinaryReply reply) {
        std::string error;
        auto call = StandardMethodCodec::instance().decodeMethodCall(message, &error);
        if (!call) {
            qWarning("[MethodChannel] malformed call on %s: %s", name.c_str(), error.c_str());
            // A message that does not decode is answered with a MALFORMED_CALL error envelope and
            // never reaches the handler.
            reply(StandardMethodCodec::instance().encodeErrorEnvelope(StandardMethodCodec::kMalformedCall, error, {}));
            return;
        }
        // The handler owns the result; if it lets the result go unanswered, the destructor's
        // fallback reply is sent.
        handler(*call, std::make_unique<MethodResult>(name, call->method, std::move(reply)));
    });
}

bool MethodChannel::invokeMethod(const std::string &method, const EncodableValue &arguments,
                                 MethodResponseCallback onResponse)
{
    ByteBuffer message = StandardMethodCodec::instance().encodeMethodCall({method, arguments});
    BinaryReply reply;
    // Without a callback the reply stays empty, which the messenger treats as no answer wanted.
    if (onResponse) {
        reply = [onResponse = std::move(onResponse)](const ByteBuffer &bytes) {
            onResponse(StandardMethodCodec::instance().decodeResponse(bytes));
        };
    }
    return _messenger->send(_name, std::move(message), std::move(reply));
}

} // namespace vrel::engine
