/*
 * Checks that each typed reader reports a field as Ok, WrongType, Null or Missing instead of
 * throwing. It also checks that parse gives no value on bad input and that dump keeps key order
 * and number forms.
 */
#include "utils/json_reader.h"

#include <gtest/gtest.h>

using namespace vrel::json;

namespace {

// One document holds a key of each JSON kind the table probes. big exceeds the int64 range, so the
// table expects it to read as a double but not as an int.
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
    // Integers also read as doubles, but doubles never read as ints, even 2.0. A numeric string
    // stays a string. Null and absent keys each get their own state from all three readers.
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
    // valueOr falls back on WrongType too, not only on Missing.
    EXPECT_EQ(readInt(kDoc, "double").valueOr(5), 5);
    EXPECT_EQ((*readObject(kDoc, "obj").value)->at("a"), 1);
    EXPECT_TRUE(readArray(kDoc, "obj").wrongType());
    EXPECT_EQ((*readArray(kDoc, "list").value)->size(), 2u);
    // A document that is not an object gives Missing, not WrongType.
    EXPECT_TRUE(readInt(Json::array(), "int").missing()); // not an object
}

TEST(JsonReader, ParsesWithoutThrowingAndKeepsOrderAndForms)
{
    EXPECT_FALSE(parse(QByteArray("{oops")).has_value());
    EXPECT_FALSE(parse(QString()).has_value());
    // The expected dump keeps the insertion order z, a, m and writes 2.0 as 2.0, not as 2.
    auto doc = parse(QStringLiteral(R"({"z":1,"a":2.0,"m":"é"})"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(dump(*doc), QStringLiteral(R"({"z":1,"a":2.0,"m":"é"})"));
    // With indent 2, each member goes on its own line behind two spaces.
    EXPECT_EQ(dump(Json{{"k", 1}}, 2), QStringLiteral("{\n  \"k\": 1\n}"));
    // Invalid UTF-8 inside a string is replaced, not thrown on.
    Json bad = std::string("\xff");
    EXPECT_FALSE(dump(bad).isEmpty());
}

} // namespace
