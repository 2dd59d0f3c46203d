#pragma once

#include "binary_messenger.h"

#include <functional>
#include <memory>
#include <string>

namespace vrel::engine {

// The answer to one incoming call. The first answer counts; later ones are
// ignored and logged. A result dropped without an answer replies "not implemented"
// so that the caller never waits forever.
class MethodResult {
public:
    MethodResult(std::string channel, std::string method, BinaryReply reply);
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(const EncodableValue &value = {});
    void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {});
    void notImplemented();

    bool answered() const { return _answered; }

private:
    bool _take(const char *kind);

    std::string _channel;
    std::string _method;
    BinaryReply _reply;
    bool _answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;
using MethodResponseCallback = std::function<void(const MethodResponse &response)>;

// A named channel on one side of the messenger, speaking the standard method codec.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger *messenger, std::string name);
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return _name; }

    // A null handler removes it; calls then come back "not implemented".
    void setMethodCallHandler(MethodCallHandler handler);

    // Without a callback no reply is expected. Returns false when the call could
    // not be sent (wrong thread); the callback is not run then.
    bool invokeMethod(const std::string &method, const EncodableValue &arguments = {},
                      MethodResponseCallback onResponse = nullptr);

private:
    BinaryMessenger *_messenger;
    std::string _name;
    bool _hasHandler = false;
};

} // namespace vrel::engine
