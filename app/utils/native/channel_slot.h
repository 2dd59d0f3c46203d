#pragma once

// ChannelSlot: the method channels one client of the program opens on the
// library's side of the messenger. The messenger is given once the engine is
// there (attach); each channel is made on its first use; end() closes them
// all (their handlers leave the messenger while it still exists) and forgets
// the messenger, so later calls find no channel. The composition root owns the
// clients and ends them before the engine goes.
//
// call() sends one method call on a channel of the slot and completes with
// the program's answer; callOrThrow() throws what a non-success answer stands
// for. Main thread only.

#include "engine/method_channel.h"

#include <QCoroTask>

#include <exception>
#include <map>
#include <memory>
#include <string>

namespace vrel::engine {
class BinaryMessenger;
} // namespace vrel::engine

class ChannelSlot {
public:
    explicit ChannelSlot(vrel::engine::BinaryMessenger *messenger = nullptr) : _messenger(messenger) {}
    ~ChannelSlot();
    ChannelSlot(const ChannelSlot &) = delete;
    ChannelSlot &operator=(const ChannelSlot &) = delete;

    // Gives the messenger the channels are made on (only while none was made).
    void attach(vrel::engine::BinaryMessenger *messenger);
    // Closes every channel and forgets the messenger.
    void end();

    bool hasMessenger() const { return _messenger != nullptr; }
    // The channel of that name, made now if needed; null without a messenger.
    vrel::engine::MethodChannel *channel(const std::string &name);

    // Sends `method` on the channel `name` and completes with its answer: a
    // missing handler when there is no messenger. Throws NativeCallFailure
    // when the call could not be sent (from another thread than the main one).
    QCoro::Task<vrel::engine::MethodResponse> call(std::string name, std::string method,
                                                   vrel::engine::EncodableValue arguments);
    // call(), completing only with a successful answer: any other throws the
    // failure it stands for, NativeChannelError for an error answer,
    // NativeMissingHandlerError for none on that channel.
    QCoro::Task<vrel::engine::MethodResponse> callOrThrow(std::string name, std::string method,
                                                          vrel::engine::EncodableValue arguments);

private:
    static std::exception_ptr failureOf(const vrel::engine::MethodResponse &response, const std::string &name,
                                        const std::string &method);

    vrel::engine::BinaryMessenger *_messenger = nullptr;
    std::map<std::string, std::unique_ptr<vrel::engine::MethodChannel>> _channels;
};
