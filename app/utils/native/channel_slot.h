#pragma once

// ChannelSlot: the method channels one client of the program opens on the
// library's side of the messenger. The messenger is given once the engine is
// there (attach); each channel is made on its first use; end() closes them
// all (their handlers leave the messenger while it still exists) and forgets
// the messenger, so later calls find no channel. The composition root owns the
// clients and ends them before the engine goes. Main thread only.

#include "engine/method_channel.h"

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

private:
    vrel::engine::BinaryMessenger *_messenger = nullptr;
    std::map<std::string, std::unique_ptr<vrel::engine::MethodChannel>> _channels;
};
