/*
 * Encodes and decodes values in the standard binary format and wraps them into method calls and
 * reply envelopes. Writing appends to one growing buffer. Reading walks a shared position through
 * the buffer with a Reader that throws CodecError on truncation, bad sizes, unknown type bytes or
 * deep nesting. The public decoders catch that error and turn it into nullopt or an error
 * response, and each requires the message to be consumed exactly.
 */
#include "standard_codec.h"

#include <cstring>
#include <limits>

namespace vrel::engine {

namespace {

// These are the type bytes written before each value; 5 has no case here, so reading it fails as
// an unknown type byte.
enum TypeByte : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUInt8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
};

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaxDepth = 256;

// Appends the sizeof(T) bytes of the value as they lie in memory; memcpy copies them without
// needing aligned access.
template<typename T>
void writeRaw(ByteBuffer &out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Pads with zero bytes until the buffer length is a multiple of the alignment. For example, length
// 5 with alignment 8 gets 3 zeros, and length 16 gets none. Offsets count from the start of this
// buffer, including any envelope byte already in it.
void writeAlignment(ByteBuffer &out, size_t alignment)
{
    size_t mod = out.size() % alignment;
    if (mod != 0)
        out.insert(out.end(), alignment - mod, 0);
}

// Sizes below 254 take one byte; 254 announces a 16-bit size and 255 a 32-bit one. For example,
// 300 becomes 254 followed by two size bytes, three bytes in all, and 70000 becomes 255 plus four
// bytes.
void writeSize(ByteBuffer &out, size_t size)
{
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        writeRaw<uint16_t>(out, static_cast<uint16_t>(size));
    } else {
        out.push_back(255);
        writeRaw<uint32_t>(out, static_cast<uint32_t>(size));
    }
}

template<typename T>
void writeTypedList(ByteBuffer &out, const std::vector<T> &list, size_t alignment)
{
    // The count comes first and the padding after it, so the elements themselves start aligned.
    // For an int32 list of two whose type byte sits at offset 0, the count goes at 1, padding
    // fills 2 and 3, and the elements go at 4 and 8.
    writeSize(out, list.size());
    if (alignment > 1)
        writeAlignment(out, alignment);
    for (const T &item : list)
        writeRaw<T>(out, item);
}

// Reads one value tree. The position is held by reference, so every read also advances the
// caller's pos.
class Reader {
public:
    Reader(const ByteBuffer &in, size_t &pos) : _in(in), _pos(pos) {}

    void need(size_t count) const
    {
        // Written as two comparisons so that pos plus count is never computed and cannot wrap.
        if (count > _in.size() || _pos > _in.size() - count)
            throw CodecError{"message truncated"};
    }

    uint8_t byte()
    {
        need(1);
        return _in[_pos++];
    }

    template<typename T>
    T raw()
    {
        need(sizeof(T));
        T value;
        std::memcpy(&value, _in.data() + _pos, sizeof(T));
        _pos += sizeof(T);
        return value;
    }

    void align(size_t alignment)
    {
        size_t mod = _pos % alignment;
        if (mod != 0) {
            need(alignment - mod);
            _pos += alignment - mod;
        }
    }

    size_t size()
    {
        uint8_t first = byte();
        if (first < 254)
            return first;
        if (first == 254)
            return raw<uint16_t>();
        return raw<uint32_t>();
    }

    // A size claimed for elements of a given width must fit in what is left.
    size_t sizeFor(size_t elementWidth)
    {
        size_t count = size();
        size_t left = _in.size() - _pos;
        // For example, 10 bytes left and an element width of 2 allow at most 5 elements; a claimed
        // 6 throws before anything is allocated.
        if (elementWidth > 0 && count > left / elementWidth)
            throw CodecError{"bad size"};
        return count;
    }

    template<typename T>
    std::vector<T> typedList(size_t alignment)
    {
        size_t count = size();
        if (alignment > 1)
            align(alignment);
        // Checked after alignment against the bytes that remain for the elements, and by division
        // so that count times sizeof(T) cannot overflow.
        if (count > (_in.size() - _pos) / sizeof(T))
            throw CodecError{"bad size"};
        std::vector<T> list(count);
        if (count > 0)
            std::memcpy(list.data(), _in.data() + _pos, count * sizeof(T));
        _pos += count * sizeof(T);
        return list;
    }

    std::string string()
    {
        // With width 1, the text can be no longer than the bytes left.
        size_t count = sizeFor(1);
        std::string text(reinterpret_cast<const char *>(_in.data() + _pos), count);
        _pos += count;
        return text;
    }

    EncodableValue value(int depth)
    {
        // Depth grows by one per list or map level, so a message nested past 256 levels fails
        // instead of recursing further.
        if (depth > kMaxDepth)
            throw CodecError{"nesting too deep"};
        uint8_t type = byte();
        switch (type) {
        case kNull:
            return EncodableValue();
        case kTrue:
            return EncodableValue(true);
        case kFalse:
            return EncodableValue(false);
        case kInt32:
            return EncodableValue(raw<int32_t>());
        case kInt64:
            return EncodableValue(raw<int64_t>());
        case kFloat64:
            // The double's payload starts at the next multiple of 8 from the start of the message,
            // matching writeValue.
            align(8);
            return EncodableValue(raw<double>());
        case kString:
            return EncodableValue(string());
        case kUInt8List:
            return EncodableValue(typedList<uint8_t>(1));
        case kInt32List:
            return EncodableValue(typedList<int32_t>(4));
        case kInt64List:
            return EncodableValue(typedList<int64_t>(8));
        case kFloat64List:
            return EncodableValue(typedList<double>(8));
        case kList: {
            // Every element takes at least its type byte.
            size_t count = sizeFor(1);
            EncodableList list;
            // The reservation is bounded by sizeFor, so a claimed count cannot reserve more
            // elements than there are bytes left.
            list.reserve(count);
            for (size_t i = 0; i < count; ++i)
                list.push_back(value(depth + 1));
            return EncodableValue(std::move(list));
        }
        case kMap: {
            // Each entry needs a key and a value, so at least two type bytes. A repeated key keeps
            // the value read last.
            size_t count = sizeFor(2);
            EncodableMap map;
            for (size_t i = 0; i < count; ++i) {
                EncodableValue key = value(depth + 1);
                map[std::move(key)] = value(depth + 1);
            }
            return EncodableValue(std::move(map));
        }
        default:
            throw CodecError{"unknown type byte " + std::to_string(type)};
        }
    }

private:
    const ByteBuffer &_in;
    size_t &_pos;
};

} // namespace

const StandardMessageCodec &StandardMessageCodec::instance()
{
    // A function-local static is initialized once on first use, and the language serializes that
    // initialization across threads.
    static const StandardMessageCodec codec;
    return codec;
}

void StandardMessageCodec::writeValue(ByteBuffer &out, const EncodableValue &value) const
{
    // Visits the held alternative and writes its type byte and then its payload, mirroring
    // Reader::value.
    std::visit(
        [&](const auto &v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out.push_back(kInt32);
                writeRaw<int32_t>(out, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.push_back(kInt64);
                writeRaw<int64_t>(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kFloat64);
                // Pads relative to the whole buffer, so a value inside an envelope aligns the way
                // the reader expects, since the reader also counts from byte 0.
                writeAlignment(out, 8);
                writeRaw<double>(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kString);
                // The text length is its byte count, not a count of characters.
                writeSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                out.push_back(kUInt8List);
                writeTypedList(out, v, 1);
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                out.push_back(kInt32List);
                writeTypedList(out, v, 4);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                out.push_back(kInt64List);
                writeTypedList(out, v, 8);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                out.push_back(kFloat64List);
                writeTypedList(out, v, 8);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out.push_back(kList);
                writeSize(out, v.size());
                for (const auto &item : v)
                    writeValue(out, item);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out.push_back(kMap);
                writeSize(out, v.size());
                for (const auto &[key, item] : v) {
                    writeValue(out, key);
                    writeValue(out, item);
                }
            }
        },
        value.variant());
}

// Reads one value starting at pos and leaves pos just past it; errors propagate as CodecError.
EncodableValue StandardMessageCodec::readValue(const ByteBuffer &in, size_t &pos) const
{
    Reader reader(in, pos);
    return reader.value(0);
}

ByteBuffer StandardMessageCodec::encode(const EncodableValue &value) const
{
    ByteBuffer out;
    writeValue(out, value);
    return out;
}

std::optional<EncodableValue> StandardMessageCodec::decode(const ByteBuffer &message, std::string *error) const
{
    size_t pos = 0;
    try {
        EncodableValue value = readValue(message, pos);
        // A message must hold exactly one value; for example, a valid null byte followed by
        // another byte fails.
        if (pos != message.size())
            throw CodecError{"trailing bytes after the value"};
        return value;
    } catch (const CodecError &e) {
        if (error != nullptr)
            *error = e.message;
        return std::nullopt;
    }
}

MethodResponse MethodResponse::success(EncodableValue v)
{
    MethodResponse r;
    r.kind = Kind::Success;
    r.value = std::move(v);
    return r;
}

MethodResponse MethodResponse::error(std::string code, std::string message, EncodableValue details)
{
    MethodResponse r;
    r.kind = Kind::Error;
    r.code = std::move(code);
    r.message = std::move(message);
    r.details = std::move(details);
    return r;
}

MethodResponse MethodResponse::notImplemented()
{
    return MethodResponse{};
}

const StandardMethodCodec &StandardMethodCodec::instance()
{
    static const StandardMethodCodec codec;
    return codec;
}

ByteBuffer StandardMethodCodec::encodeMethodCall(const MethodCall &call) const
{
    const auto &codec = StandardMessageCodec::instance();
    ByteBuffer out;
    // The name is written as an ordinary text value, then the arguments as a second value.
    codec.writeValue(out, EncodableValue(call.method));
    codec.writeValue(out, call.arguments);
    return out;
}

std::optional<MethodCall> StandardMethodCodec::decodeMethodCall(const ByteBuffer &message, std::string *error) const
{
    const auto &codec = StandardMessageCodec::instance();
    size_t pos = 0;
    try {
        EncodableValue name = codec.readValue(message, pos);
        const auto *method = name.get<std::string>();
        if (method == nullptr)
            throw CodecError{"method name is not a text"};
        MethodCall call{*method, {}};
        // Arguments may be absent: a message holding only the name decodes with null arguments.
        if (pos < message.size())
            call.arguments = codec.readValue(message, pos);
        if (pos != message.size())
            throw CodecError{"trailing bytes after the arguments"};
        return call;
    } catch (const CodecError &e) {
        if (error != nullptr)
            *error = e.message;
        return std::nullopt;
    }
}

ByteBuffer StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue &value) const
{
    // Envelope byte 0 marks success, and the value follows it in the same buffer.
    ByteBuffer out{0};
    StandardMessageCodec::instance().writeValue(out, value);
    return out;
}

ByteBuffer StandardMethodCodec::encodeErrorEnvelope(const std::string &code, const std::string &message,
                                                    const EncodableValue &details) const
{
    const auto &codec = StandardMessageCodec::instance();
    // Envelope byte 1 comes first, then the code, message and details as three values.
    ByteBuffer out{1};
    codec.writeValue(out, EncodableValue(code));
    // An empty message is sent as null, which decodeResponse turns back into an empty string.
    codec.writeValue(out, message.empty() ? EncodableValue() : EncodableValue(message));
    codec.writeValue(out, details);
    return out;
}

MethodResponse StandardMethodCodec::decodeResponse(const ByteBuffer &reply) const
{
    // An empty reply is how a missing handler or a dropped result answers.
    if (reply.empty())
        return MethodResponse::notImplemented();
    const auto &codec = StandardMessageCodec::instance();
    // Starts after the envelope byte but keeps offsets from the start of the buffer, so the
    // alignment padding matches the encoder's.
    size_t pos = 1;
    try {
        if (reply[0] == 0) {
            EncodableValue value = codec.readValue(reply, pos);
            if (pos != reply.size())
                throw CodecError{"trailing bytes after the value"};
            return MethodResponse::success(std::move(value));
        }
        if (reply[0] == 1) {
            EncodableValue code = codec.readValue(reply, pos);
            EncodableValue message = codec.readValue(reply, pos);
            EncodableValue details = codec.readValue(reply, pos);
            if (pos != reply.size())
                throw CodecError{"trailing bytes after the details"};
            const auto *codeText = code.get<std::string>();
            const auto *messageText = message.get<std::string>();
            // The code must be text; the message may be text or null.
            if (codeText == nullptr || (messageText == nullptr && !message.isNull()))
                throw CodecError{"bad error envelope"};
            return MethodResponse::error(*codeText, messageText ? *messageText : std::string(), std::move(details));
        }
        throw CodecError{"unknown envelope " + std::to_string(reply[0])};
    } catch (const CodecError &e) {
        // Every decoding failure becomes an error response with the code MALFORMED_REPLY, so
        // callers never see the exception.
        return MethodResponse::error(kMalformedReply, e.message);
    }
}

} // namespace vrel::engine
