#pragma once

#include "standard_codec.h"

#include <functional>
#include <string>

namespace vrel::engine {

// Reply to one message; an empty buffer means "not implemented".
using BinaryReply = std::function<void(const ByteBuffer &reply)>;
using BinaryMessageHandler = std::function<void(const ByteBuffer &message, BinaryReply reply)>;

// One side of the in-process messenger between the program and the application
// library. A message sent on one side reaches the handler the other side set for
// that channel; delivery and replies run on the main thread, on a later turn of
// the event loop.
class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;

    // False (and nothing sent) when called from a thread other than the main one.
    virtual bool send(const std::string &channel, ByteBuffer message, BinaryReply reply = nullptr) const = 0;
    // A null handler removes the channel's handler.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;
};

} // namespace vrel::engine
