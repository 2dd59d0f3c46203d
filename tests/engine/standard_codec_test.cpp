/*
 * Tests the standard message codec byte by byte: each value kind is encoded to exact bytes and
 * decoded back, texts use one, three or five size bytes, and padding aligns doubles and typed
 * lists to their width counted from the message start. Malformed input must fail with an error
 * text rather than a value, values sort by kind before value, and the method codec's calls and
 * envelopes are checked with every kind of answer. The helpers build byte buffers from literals so
 * that expected messages can be written out in full.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vrel::engine;

namespace {

// Each int is cut to its low byte, so literals such as 0xfe are stored as written.
ByteBuffer bytes(std::initializer_list<int> list)
{
    ByteBuffer out;
    for (int b : list)
        out.push_back(static_cast<uint8_t>(b));
    return out;
}

ByteBuffer concat(ByteBuffer a, const ByteBuffer &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ByteBuffer repeated(size_t count, uint8_t value)
{
    return ByteBuffer(count, value);
}

struct EncodeCase {
    const char *name;
    EncodableValue value;
    ByteBuffer expected;
};

class StandardCodecEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(StandardCodecEncode, WritesExactBytesAndReadsThemBack)
{
    const auto &c = GetParam();
    const auto &codec = StandardMessageCodec::instance();
    // Encoding must give exactly these bytes, and decoding them must give back an equal value, so
    // each case checks both directions.
    EXPECT_EQ(codec.encode(c.value), c.expected);
    std::string error;
    auto decoded = codec.decode(c.expected, &error);
    ASSERT_TRUE(decoded.has_value()) << error;
    EXPECT_EQ(*decoded, c.value);
}

EncodableMap sampleMap()
{
    EncodableMap map;
    map[EncodableValue("a")] = EncodableValue(int32_t(1));
    map[EncodableValue("b")] = EncodableValue(EncodableList{EncodableValue(true), EncodableValue()});
    return map;
}

// Multi-byte numbers are written low byte first: int32 -2 becomes fe ff ff ff. Lists and maps give
// their item count after the type byte, and maps write each key before its value.
INSTANTIATE_TEST_SUITE_P(
    Values, StandardCodecEncode,
    ::testing::Values(
        EncodeCase{"null", EncodableValue(), bytes({0})}, EncodeCase{"true", EncodableValue(true), bytes({1})},
        EncodeCase{"false", EncodableValue(false), bytes({2})},
        EncodeCase{"int32", EncodableValue(int32_t(-2)), bytes({3, 0xfe, 0xff, 0xff, 0xff})},
        EncodeCase{"int64", EncodableValue(int64_t(0x0102030405060708)), bytes({4, 8, 7, 6, 5, 4, 3, 2, 1})},
        // The type byte is followed by 7 bytes of padding so the double starts at 8.
        EncodeCase{"double", EncodableValue(1.0), bytes({6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
        EncodeCase{"utf8 string", EncodableValue("加速"), bytes({7, 6, 0xe5, 0x8a, 0xa0, 0xe9, 0x80, 0x9f})},
        EncodeCase{"empty string", EncodableValue(""), bytes({7, 0})},
        EncodeCase{"uint8 list", EncodableValue(std::vector<uint8_t>{1, 2}), bytes({8, 2, 1, 2})},
        EncodeCase{"int32 list aligned to 4", EncodableValue(std::vector<int32_t>{1}), bytes({9, 1, 0, 0, 1, 0, 0, 0})},
        EncodeCase{"int64 list aligned to 8", EncodableValue(std::vector<int64_t>{1}),
                   bytes({10, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})},
        EncodeCase{"float64 list aligned to 8", EncodableValue(std::vector<double>{0.0}),
                   bytes({11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        // Inside a list the double's padding counts from the start of the message.
        EncodeCase{"double after a prefix", EncodableValue(EncodableList{EncodableValue(true), EncodableValue(2.0)}),
                   bytes({12, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
        EncodeCase{"double already aligned", EncodableValue(EncodableList{EncodableValue("abcd"), EncodableValue(2.0)}),
                   bytes({12, 2, 7, 4, 'a', 'b', 'c', 'd', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40})},
        EncodeCase{"nested map", EncodableValue(sampleMap()),
                   bytes({13, 2, 7, 1, 'a', 3, 1, 0, 0, 0, 7, 1, 'b', 12, 2, 1, 0})}),
    [](const auto &info) {
        // Test parameter names may hold only letters, digits and underscores, so every other
        // character in the case name is replaced.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

struct SizeCase {
    size_t length;
    ByteBuffer header; // type byte and size bytes
};

// Lengths up to 253 take one size byte; 254 marks a two-byte size that follows, low byte first, so
// 254 is written as 254, 254, 0; 255 marks a four-byte size, so 65536 is written as 255, 0, 0, 1,
// 0.
TEST(StandardCodecSizes, UseOneThreeOrFiveBytes)
{
    const SizeCase cases[] = {
        {253, bytes({7, 253})},
        {254, bytes({7, 254, 254, 0})},
        {65535, bytes({7, 254, 0xff, 0xff})},
        {65536, bytes({7, 255, 0, 0, 1, 0})},
    };
    const auto &codec = StandardMessageCodec::instance();
    for (const auto &c : cases) {
        std::string text(c.length, 'x');
        ByteBuffer expected = concat(c.header, repeated(c.length, 'x'));
        EXPECT_EQ(codec.encode(EncodableValue(text)), expected) << c.length;
        auto decoded = codec.decode(expected);
        ASSERT_TRUE(decoded.has_value()) << c.length;
        EXPECT_EQ(*decoded->get<std::string>(), text);
    }
}

// Integers of the same number keep their kind through a round trip, so int32, int64 and double
// stay apart; find returns null for a missing key.
TEST(StandardCodecRoundTrip, KeepsIntegerWidthsApart)
{
    EncodableMap args;
    args[EncodableValue("packetCount")] = EncodableValue(int32_t(10));
    args[EncodableValue("sentAtMs")] = EncodableValue(int64_t(10));
    args[EncodableValue("rttMs")] = EncodableValue(10.0);
    const auto &codec = StandardMessageCodec::instance();
    auto decoded = codec.decode(codec.encode(EncodableValue(args)));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->find("packetCount")->is<int32_t>());
    EXPECT_TRUE(decoded->find("sentAtMs")->is<int64_t>());
    EXPECT_TRUE(decoded->find("rttMs")->is<double>());
    EXPECT_EQ(decoded->find("missing"), nullptr);
}

TEST(StandardCodecMalformed, FailsCleanly)
{
    struct Case {
        const char *name;
        ByteBuffer message;
    };
    // Each case must give no value and a non-empty error: type byte 5 is refused, sizes or counts
    // larger than the remaining bytes fail, and so does a message with bytes left after its value.
    const Case cases[] = {
        {"empty", {}},
        {"unknown type byte", bytes({99})},
        {"large int type is not spoken", bytes({5, 0})},
        {"truncated int32", bytes({3, 1, 0})},
        {"truncated double padding", bytes({6, 0, 0})},
        {"string longer than message", bytes({7, 5, 'a'})},
        {"size prefix cut off", bytes({7, 254, 1})},
        {"huge size", bytes({7, 255, 0xff, 0xff, 0xff, 0xff})},
        {"list claims more items than bytes", bytes({12, 200, 0})},
        {"map missing a value", bytes({13, 1, 0})},
        {"int64 list truncated", bytes({10, 2, 0, 0, 0, 0, 0, 0, 1})},
        {"trailing bytes", bytes({0, 0})},
    };
    const auto &codec = StandardMessageCodec::instance();
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(codec.decode(c.message, &error).has_value()) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(StandardCodecMalformed, DeepNestingIsRefused)
{
    ByteBuffer message;
    // One hundred thousand lists of one item each nest inside one another around a final null, and
    // decoding must refuse this depth rather than follow it.
    for (int i = 0; i < 100000; ++i) {
        message.push_back(12);
        message.push_back(1);
    }
    message.push_back(0);
    EXPECT_FALSE(StandardMessageCodec::instance().decode(message).has_value());
}

// A map whose two keys are the same list nested 40 deep: 174 bytes. Telling
// equal keys apart walks both whole, once.
TEST(StandardCodecMalformed, MapKeysOfDeepListsDecode)
{
    ByteBuffer key;
    for (int i = 0; i < 40; ++i) {
        key.push_back(12);
        key.push_back(1);
    }
    key = concat(key, bytes({3, 1, 0, 0, 0}));
    // The map holds two entries: key then null, and the same key then true. The key takes 40 pairs
    // of list bytes plus a 5-byte int32, 85 bytes, so the message is 2 + 85 + 1 + 85 + 1 = 174
    // bytes.
    const ByteBuffer message = concat(concat(concat(bytes({13, 2}), key), concat(bytes({0}), key)), bytes({1}));
    ASSERT_EQ(message.size(), 174u);

    const auto &codec = StandardMessageCodec::instance();
    std::optional<EncodableValue> decoded = codec.decode(message);
    ASSERT_TRUE(decoded.has_value());
    // Equal keys give one entry, and encoding it again writes a map of count 1 with the value
    // true.
    ASSERT_EQ(decoded->get<EncodableMap>()->size(), 1u); // the later value wins
    EXPECT_EQ(codec.encode(*decoded), concat(concat(bytes({13, 1}), key), bytes({1})));
}

TEST(EncodableValueOrder, KindFirstThenValue)
{
    const EncodableValue nothing;
    struct Case {
        const char *name;
        EncodableValue before;
        EncodableValue after;
    };
    // Each pair must sort strictly before/after, and no value sorts before itself; lists and maps
    // compare item by item, with a shorter prefix first.
    const Case cases[] = {
        {"null before bool", nothing, EncodableValue(false)},
        {"int32 before int64 whatever the numbers", EncodableValue(int32_t(9)), EncodableValue(int64_t(1))},
        {"numbers", EncodableValue(1.5), EncodableValue(2.0)},
        {"texts", EncodableValue("ab"), EncodableValue("b")},
        {"a list that is a prefix", EncodableValue(EncodableList{1, 2}), EncodableValue(EncodableList{1, 2, 0})},
        {"lists by their first difference", EncodableValue(EncodableList{1, EncodableList{2}, 9}),
         EncodableValue(EncodableList{1, EncodableList{3}, 0})},
        {"typed lists", EncodableValue(std::vector<int64_t>{1, 2}), EncodableValue(std::vector<int64_t>{1, 3})},
        {"maps by key, then value", EncodableValue(EncodableMap{{"a", 1}, {"b", 2}}),
         EncodableValue(EncodableMap{{"a", 1}, {"b", 3}})},
        {"maps with a smaller key first", EncodableValue(EncodableMap{{"a", 9}}),
         EncodableValue(EncodableMap{{"b", 0}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.before < c.after);
        EXPECT_FALSE(c.after < c.before);
        EXPECT_FALSE(c.before < c.before);
    }
}

TEST(StandardMethodCodec, EncodesCallsAndEnvelopes)
{
    const auto &codec = StandardMethodCodec::instance();
    // A call is the method name as a text followed by its arguments; a success envelope is byte 0
    // and the value; an error envelope is byte 1, the code, the message and the details.
    EXPECT_EQ(codec.encodeMethodCall({"go", EncodableValue(int32_t(1))}), bytes({7, 2, 'g', 'o', 3, 1, 0, 0, 0}));
    EXPECT_EQ(codec.encodeSuccessEnvelope(EncodableValue()), bytes({0, 0}));
    EXPECT_EQ(codec.encodeErrorEnvelope("E", "m", EncodableValue()), bytes({1, 7, 1, 'E', 7, 1, 'm', 0}));

    auto call = codec.decodeMethodCall(bytes({7, 2, 'g', 'o', 3, 1, 0, 0, 0}));
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->method, "go");
    EXPECT_EQ(call->arguments, EncodableValue(int32_t(1)));
    // A call whose first value is not a text has no method name, so decoding gives no call.
    EXPECT_FALSE(codec.decodeMethodCall(bytes({3, 1, 0, 0, 0})).has_value()) << "name must be a text";
}

TEST(StandardMethodCodec, DecodesEveryKindOfAnswer)
{
    const auto &codec = StandardMethodCodec::instance();
    struct Case {
        const char *name;
        ByteBuffer reply;
        MethodResponse::Kind kind;
        std::string code;
        std::string message;
    };
    // An empty reply means not implemented, and a null error message decodes as empty text. Bad
    // envelopes become errors with code kMalformedReply and a message naming the fault.
    const Case cases[] = {
        {"success", bytes({0, 1}), MethodResponse::Kind::Success, "", ""},
        {"error", bytes({1, 7, 1, 'E', 7, 1, 'm', 0}), MethodResponse::Kind::Error, "E", "m"},
        {"error without message", bytes({1, 7, 1, 'E', 0, 0}), MethodResponse::Kind::Error, "E", ""},
        {"not implemented", {}, MethodResponse::Kind::NotImplemented, "", ""},
        {"unknown envelope", bytes({2, 0}), MethodResponse::Kind::Error, StandardMethodCodec::kMalformedReply,
         "unknown envelope 2"},
        {"truncated error", bytes({1, 7, 5, 'E'}), MethodResponse::Kind::Error, StandardMethodCodec::kMalformedReply,
         "bad size"},
        {"error code not a text", bytes({1, 3, 1, 0, 0, 0, 0, 0}), MethodResponse::Kind::Error,
         StandardMethodCodec::kMalformedReply, "bad error envelope"},
    };
    for (const auto &c : cases) {
        MethodResponse r = codec.decodeResponse(c.reply);
        EXPECT_EQ(r.kind, c.kind) << c.name;
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
}

} // namespace
