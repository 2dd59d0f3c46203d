#include "utils/native/channel_slot.h"

ChannelSlot::~ChannelSlot()
{
    end();
}

void ChannelSlot::attach(vrel::engine::BinaryMessenger *messenger)
{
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
    std::unique_ptr<vrel::engine::MethodChannel> &slot = _channels[name];
    if (!slot)
        slot = std::make_unique<vrel::engine::MethodChannel>(_messenger, name);
    return slot.get();
}
