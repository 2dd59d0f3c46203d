/*
 * Keeps the named method channels opened on one messenger, making each on first use and destroying
 * all of them in end() or the destructor. call turns the callback-based invokeMethod into an
 * awaitable through a Completion shared with the reply callback. callOrThrow adds failureOf on
 * top, turning non-success replies into exceptions.
 */
#include "utils/native/channel_slot.h"

#include "utils/native/native_channel_errors.h"
#include "vrel_async/completion.h"

#include <QString>

using vrel::async::Completion;
using vrel::engine::EncodableValue;
using vrel::engine::MethodChannel;
using vrel::engine::MethodResponse;

ChannelSlot::~ChannelSlot()
{
    end();
}

void ChannelSlot::attach(vrel::engine::BinaryMessenger *messenger)
{
    // The messenger is ignored once any channel exists, so channels already made and new ones
    // always share one messenger; after end() a new messenger can be attached.
    if (_channels.empty())
        _messenger = messenger;
}

void ChannelSlot::end()
{
    _channels.clear();
    _messenger = nullptr;
}

vrel::engine::MethodChannel *ChannelSlot::channel(const std::string &name)
{
    if (_messenger == nullptr)
        return nullptr;
    // operator[] inserts an empty pointer for a new name, and the next line fills it, so there is
    // one channel per name.
    std::unique_ptr<vrel::engine::MethodChannel> &slot = _channels[name];
    if (!slot)
        slot = std::make_unique<vrel::engine::MethodChannel>(_messenger, name);
    return slot.get();
}

QCoro::Task<MethodResponse> ChannelSlot::call(std::string name, std::string method, EncodableValue arguments)
{
    // Only the channel lookup and the send use the slot: it may be gone by
    // the time the answer comes.
    MethodChannel *target = channel(name);
    if (target == nullptr)
        co_return MethodResponse::notImplemented();
    // The reply callback captures only the shared Completion and holds no reference to the slot.
    auto answer = Completion<MethodResponse>::create();
    const bool sent = target->invokeMethod(method, arguments,
                                           [answer](const MethodResponse &response) { answer->complete(response); });
    if (!sent)
        throw NativeCallFailure(QStringLiteral("%1 was not sent: %2 is used from the main thread only")
                                    .arg(QString::fromStdString(method), QString::fromStdString(name)));
    co_return co_await answer->wait();
}

QCoro::Task<MethodResponse> ChannelSlot::callOrThrow(std::string name, std::string method, EncodableValue arguments)
{
    MethodResponse response = co_await call(name, method, std::move(arguments));
    if (!response.isSuccess())
        std::rethrow_exception(failureOf(response, name, method));
    co_return response;
}

std::exception_ptr ChannelSlot::failureOf(const MethodResponse &response, const std::string &name,
                                          const std::string &method)
{
    // An error answer maps to NativeChannelError, and any other non-success answer is reported as
    // a missing handler on that channel.
    if (response.isError())
        return std::make_exception_ptr(
            NativeChannelError(QString::fromStdString(response.code), QString::fromStdString(response.message)));
    return std::make_exception_ptr(
        NativeMissingHandlerError(QString::fromStdString(method), QString::fromStdString(name)));
}
