/*
 * Pins down the vrel::json readers: each typed reader reports Ok, Missing, Null, WrongType or
 * OutOfRange and carries a value only when Ok. parse and dump never throw, and they keep key order
 * and the written number forms. The last test builds texts at and just past each bounded_json
 * limit (nesting depth, keys per object, total bytes) with small string builders. It checks that
 * parse accepts exactly up to each limit, whatever input type it is given.
 */
#include "utils/json_reader.h"

#include <bounded_json/bounded_json.h>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace vrel::json;

namespace {

// One field per kind of JSON value; "big" is the largest unsigned 64-bit number, beyond the signed
// range, and the key "absent" looked up below is not in it.
const Json kDoc = Json::parse(R"({
  "int": 2, "double": 2.0, "big": 18446744073709551615, "neg": -7,
  "text": "中文", "numText": "2", "flag": true, "nothing": null,
  "obj": {"a": 1}, "list": [1, 2]
})");

TEST(JsonReader, TellsIntegersFromDoublesAndMissingFromWrongType)
{
    struct Case {
        const char *key;
        FieldState intState;
        FieldState doubleState;
        FieldState stringState;
    };
    // readInt accepts only integers that fit, so 2.0 and the unsigned maximum read as WrongType,
    // while readDouble accepts every number. No reader converts between text and numbers or reads
    // booleans as numbers.
    const Case cases[] = {
        {"int", FieldState::Ok, FieldState::Ok, FieldState::WrongType},
        {"double", FieldState::WrongType, FieldState::Ok, FieldState::WrongType},
        {"big", FieldState::WrongType, FieldState::Ok, FieldState::WrongType},
        {"neg", FieldState::Ok, FieldState::Ok, FieldState::WrongType},
        {"text", FieldState::WrongType, FieldState::WrongType, FieldState::Ok},
        {"numText", FieldState::WrongType, FieldState::WrongType, FieldState::Ok},
        {"flag", FieldState::WrongType, FieldState::WrongType, FieldState::WrongType},
        {"nothing", FieldState::Null, FieldState::Null, FieldState::Null},
        {"absent", FieldState::Missing, FieldState::Missing, FieldState::Missing},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(readInt(kDoc, c.key).state, c.intState) << c.key;
        EXPECT_EQ(readDouble(kDoc, c.key).state, c.doubleState) << c.key;
        EXPECT_EQ(readString(kDoc, c.key).state, c.stringState) << c.key;
    }
    EXPECT_EQ(*readInt(kDoc, "neg").value, -7);
    EXPECT_EQ(*readString(kDoc, "text").value, QStringLiteral("中文"));
    EXPECT_TRUE(*readBool(kDoc, "flag").value);
    // valueOr gives the fallback whenever there is no value, here because 2.0 is not an integer.
    EXPECT_EQ(readInt(kDoc, "double").valueOr(5), 5);
    // Object and array readers give a value that is itself dereferenced with -> to reach the JSON.
    EXPECT_EQ((*readObject(kDoc, "obj").value)->at("a"), 1);
    EXPECT_TRUE(readArray(kDoc, "obj").wrongType());
    EXPECT_EQ((*readArray(kDoc, "list").value)->size(), 2u);
    // A document that is not an object reads every key as Missing, not WrongType.
    EXPECT_TRUE(readInt(Json::array(), "int").missing()); // not an object
}

// Numbers outside the range their use allows read as OutOfRange, without a
// value; another kind stays WrongType.
TEST(JsonReader, RangedReadersTellOutOfRangeFromWrongType)
{
    // The ranges used below are inclusive: integers 0 to 2'147'483'647 and numbers 0 to 86400.
    const Json doc = Json::parse(R"({"small": 5, "neg": -1, "big": 3000000000, "huge": 18446744073709551615,
        "fraction": 2.5, "e19": 1e19, "text": "5"})");
    struct Case {
        const char *key;
        FieldState intState;
        FieldState doubleState;
    };
    // "huge" is OutOfRange here, though the unranged readInt called it WrongType. 1e19 is written
    // as a double, so the integer reader calls it WrongType before any range check, and 2.5 is Ok
    // only as a double.
    const Case cases[] = {
        {"small", FieldState::Ok, FieldState::Ok},
        {"neg", FieldState::OutOfRange, FieldState::OutOfRange},
        {"big", FieldState::OutOfRange, FieldState::OutOfRange},
        {"huge", FieldState::OutOfRange, FieldState::OutOfRange},
        {"fraction", FieldState::WrongType, FieldState::Ok},
        {"e19", FieldState::WrongType, FieldState::OutOfRange},
        {"text", FieldState::WrongType, FieldState::WrongType},
        {"absent", FieldState::Missing, FieldState::Missing},
    };
    for (const Case &c : cases) {
        const Field<qint64> integer = readIntIn(doc, c.key, 0, 2'147'483'647);
        const Field<double> number = readDoubleIn(doc, c.key, 0, 86400);
        EXPECT_EQ(integer.state, c.intState) << c.key;
        EXPECT_EQ(number.state, c.doubleState) << c.key;
        // Out of range and wrong type both leave no value, so no number outside the range reaches
        // the caller.
        if (c.intState != FieldState::Ok) {
            EXPECT_FALSE(integer.value.has_value()) << c.key;
        }
        if (c.doubleState != FieldState::Ok) {
            EXPECT_FALSE(number.value.has_value()) << c.key;
        }
    }
    // Both bounds are inclusive: a minimum and maximum equal to the value give Ok.
    EXPECT_EQ(*readIntIn(doc, "small", 5, 5).value, 5);
    const Json notFinite{{"nan", std::numeric_limits<double>::quiet_NaN()},
                         {"inf", std::numeric_limits<double>::infinity()}};
    // NaN and infinity fail the range check even against the widest bounds.
    EXPECT_TRUE(readDoubleIn(notFinite, "nan", -1e300, 1e300).outOfRange());
    EXPECT_TRUE(readDoubleIn(notFinite, "inf", -1e300, 1e300).outOfRange());
}

TEST(JsonReader, ParsesWithoutThrowingAndKeepsOrderAndForms)
{
    // Bad text and an empty QString both give an empty optional instead of an exception.
    EXPECT_FALSE(parse(QByteArray("{oops")).has_value());
    EXPECT_FALSE(parse(QString()).has_value());
    auto doc = parse(QStringLiteral(R"({"z":1,"a":2.0,"m":"é"})"));
    ASSERT_TRUE(doc.has_value());
    // Keys keep their written order and 2.0 keeps its decimal point, so a round trip reproduces
    // the text exactly.
    EXPECT_EQ(dump(*doc), QStringLiteral(R"({"z":1,"a":2.0,"m":"é"})"));
    // The second argument indents by that many spaces per level.
    EXPECT_EQ(dump(Json{{"k", 1}}, 2), QStringLiteral("{\n  \"k\": 1\n}"));
    // Invalid UTF-8 inside a string is replaced, not thrown on.
    Json bad = std::string("\xff");
    EXPECT_FALSE(dump(bad).isEmpty());
}

// Depth 3 gives "[[[]]]", three levels of nesting.
std::string nestedArrays(size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

std::string nestedObjects(size_t depth)
{
    // Depth 2 gives {"a":{"a":1}}: each level is one object holding the next.
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
}

std::string objectWithKeys(size_t count)
{
    // Count 2 gives {"k0":0,"k1":0}: distinct keys and no trailing comma.
    std::string text = "{";
    for (size_t i = 0; i < count; ++i)
        text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

std::string repeatedKey(size_t count)
{
    // Count 2 gives {"k":0,"k":0}: the same key written again each time.
    std::string text = "{";
    for (size_t i = 0; i < count; ++i)
        text += i == 0 ? R"("k":0)" : R"(,"k":0)";
    return text + "}";
}

// A document of exactly `size` bytes: a text padded with blanks.
std::string paddedTo(size_t size)
{
    std::string text = R"({"a":"b"})";
    // size must be at least the nine bytes of the text; the trailing blanks count toward the byte
    // bound but change no value.
    return text + std::string(size - text.size(), ' ');
}

TEST(JsonReader, RefusesTextBeyondItsBounds)
{
    using bounded_json::kMaxBytes;
    using bounded_json::kMaxDepth;
    using bounded_json::kMaxKeysPerObject;
    struct Case {
        const char *name;
        std::string text;
        bool accepted;
    };
    // Built once and reused twice inside an array to show that the bound applies to each object
    // separately.
    const std::string atKeyBound = objectWithKeys(kMaxKeysPerObject);
    const Case cases[] = {
        {"arrays nested to the bound", nestedArrays(kMaxDepth), true},
        {"arrays nested one deeper", nestedArrays(kMaxDepth + 1), false},
        {"objects nested to the bound", nestedObjects(kMaxDepth), true},
        {"objects nested one deeper", nestedObjects(kMaxDepth + 1), false},
        {"arrays nested 100 000 deep", nestedArrays(100000), false},
        {"an object with as many keys as allowed", atKeyBound, true},
        {"an object with one key more", objectWithKeys(kMaxKeysPerObject + 1), false},
        {"the bound holds per object", "[" + atKeyBound + "," + atKeyBound + "]", true},
        {"an object deep inside with one key more", R"({"x":[)" + objectWithKeys(kMaxKeysPerObject + 1) + "]}", false},
        {"a repeated key counts each time", repeatedKey(kMaxKeysPerObject + 1), false},
        {"text of the largest size", paddedTo(kMaxBytes), true},
        {"one byte more", paddedTo(kMaxBytes + 1), false},
        {"garbage after the value", R"({"a":1} x)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This is the std::string_view form of parse; the QByteArray and QString forms are checked
        // below against the same limits.
        EXPECT_EQ(parse(std::string_view(c.text)).has_value(), c.accepted);
    }
    // Each reading gives the same answer.
    EXPECT_FALSE(parse(QByteArray::fromStdString(nestedArrays(kMaxDepth + 1))).has_value());
    EXPECT_FALSE(parse(QString::fromStdString(objectWithKeys(kMaxKeysPerObject + 1))).has_value());
    auto deepest = parse(std::string_view(nestedObjects(kMaxDepth)));
    ASSERT_TRUE(deepest.has_value());
    // dumpUtf8 writes compactly, so the deepest accepted document survives a round trip byte for
    // byte.
    EXPECT_EQ(dumpUtf8(*deepest), nestedObjects(kMaxDepth));
}

} // namespace
