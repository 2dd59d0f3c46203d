#pragma once

#include "encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vrel::engine {

using ByteBuffer = std::vector<uint8_t>;

// Thrown inside the codec only; every public decoding entry turns it into a value.
struct CodecError {
    std::string message;
};

// The standard message codec: one type byte per value, sizes as 1, 3 or 5 bytes,
// numbers little endian, doubles and typed lists aligned to their element size
// relative to the start of the message.
class StandardMessageCodec {
public:
    static const StandardMessageCodec &instance();

    ByteBuffer encode(const EncodableValue &value) const;
    // nullopt (with the reason in error) for a truncated or malformed message
    // or trailing bytes after the value.
    std::optional<EncodableValue> decode(const ByteBuffer &message, std::string *error = nullptr) const;

    void writeValue(ByteBuffer &out, const EncodableValue &value) const;
    EncodableValue readValue(const ByteBuffer &in, size_t &pos) const; // throws CodecError
};

struct MethodCall {
    std::string method;
    EncodableValue arguments;
};

// What a method call came back with.
struct MethodResponse {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value; // success
    std::string code;     // error
    std::string message;  // error
    EncodableValue details;

    bool isSuccess() const { return kind == Kind::Success; }
    bool isError() const { return kind == Kind::Error; }
    bool isNotImplemented() const { return kind == Kind::NotImplemented; }

    static MethodResponse success(EncodableValue v = {});
    static MethodResponse error(std::string code, std::string message = {}, EncodableValue details = {});
    static MethodResponse notImplemented();
};

// The standard method codec: a call is the method name followed by its arguments;
// an answer is 0 + value, 1 + code + message + details, or empty for "not implemented".
class StandardMethodCodec {
public:
    static const StandardMethodCodec &instance();

    ByteBuffer encodeMethodCall(const MethodCall &call) const;
    std::optional<MethodCall> decodeMethodCall(const ByteBuffer &message, std::string *error = nullptr) const;

    ByteBuffer encodeSuccessEnvelope(const EncodableValue &value) const;
    ByteBuffer encodeErrorEnvelope(const std::string &code, const std::string &message,
                                   const EncodableValue &details) const;
    // An empty reply decodes as NotImplemented; a malformed one as an error
    // with the code kMalformedReply.
    MethodResponse decodeResponse(const ByteBuffer &reply) const;

    static constexpr const char *kMalformedReply = "MALFORMED_REPLY";
    static constexpr const char *kMalformedCall = "MALFORMED_CALL";
};

} // namespace vrel::engine
