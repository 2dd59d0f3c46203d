/*
 * Checks the text helpers that sit between the plug-in and the core library: Base64 in both
 * directions, JSON string escaping, the body of the start request, and the tolerant reading of the
 * core's Base64 answers. The parse cases build their input with Base64Encode, so they depend on
 * the encoder passing its own vectors. Every table case puts its input or its name into the
 * failure message.
 */
#include "proxy_plugin/lib_xray_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using proxy_plugin::Base64Decode;
using proxy_plugin::Base64Encode;
using proxy_plugin::BuildStartRequest;
using proxy_plugin::JsonEscape;
using proxy_plugin::parseFromBase64;
using proxy_plugin::XrayCoreResponse;

TEST(Base64, Rfc4648VectorsBothWays)
{
    // The RFC 4648 vectors, plus three bytes that include 0xff and a NUL. The string is built with
    // an explicit length so that the NUL stays in it, and it encodes to four characters without
    // padding.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto &[plain, encoded] : vectors) {
        EXPECT_EQ(Base64Encode(plain), encoded) << plain;
        EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
    }
}

TEST(Base64, DecodingSkipsWhiteSpaceAndForeignCharactersAndStopsGroupsAtPadding)
{
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Decoding drops every character outside the standard alphabet instead of failing. A final
    // group of two or three characters yields one or two bytes. For example, "Zg==Zm8=" gives "f"
    // from the first group and then "fo", which makes "ffo".
    const Case cases[] = {
        {"Zm9v\r\nYmFy", "foobar"},
        {" Zm 9v\tYg == ", "foob"},
        {"Zm9v*YmE=", "fooba"}, // "*" is not in the alphabet
        // nor are the URL alphabet's "-" and "_", nor bytes above 127
        {"Zm9v-_\xc3\xa9YmE=", "fooba"},
        {"Zm9vYg", "foob"},   // a final group of two gives one byte
        {"Zm9vYmE", "fooba"}, // of three, two bytes
        {"Zg==Zm8=", "ffo"},  // "=" ends its group; decoding goes on
        {"Z", ""},            // one character is no byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(JsonEscape, EscapesWhatJsonNeedsAndNothingElse)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {R"(C:\Users\数据)", R"(C:\\Users\\数据)"},
        {R"({"a":"b"})", R"({\"a\":\"b\"})"},
        {"a\nb\rc\td", R"(a\nb\rc\td)"},
        {"\\n", R"(\\n)"}, // a backslash before n stays a backslash
        {std::string("x\x01y\x1f", 4), R"(x\u0001y\u001f)"},
        {"/ü'", "/ü'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JsonEscape(c.in), c.out) << c.in;
}

TEST(StartRequest, HasBothMembersInOrderWithoutWhiteSpace)
{
    // The request is a JSON object with datDir first and configJSON second, both as escaped
    // strings, so the quotes and the newline in the config appear escaped inside the outer string.
    EXPECT_EQ(BuildStartRequest("/home/u/数据", "{\"log\": {}}\n"),
              "{\"datDir\":\"/home/u/数据\",\"configJSON\":\"{\\\"log\\\": {}}\\n\"}");
}

struct ParseCase {
    const char *name;
    std::string decoded;
    bool read;
    bool success;
    std::string error;
    std::string msg;
    std::string data;
};

TEST(ParseFromBase64, ReadsAnswersTolerantly)
{
    // The columns are name, answer text, parse result, success, error, msg and data. success is
    // true only for a bare true or the string "true", not for 1. String values keep their escapes
    // undecoded. A bare value is kept with its spaces removed. A repeated key takes the last
    // value. Text that is not an object fails to parse.
    const ParseCase cases[] = {
        {"bare true", R"({"success":true,"error":"","msg":"ok","data":"v1"})", true, true, "", "ok", "v1"},
        {"quoted true", R"({"success":"true","data":"x"})", true, true, "", "", "x"},
        {"number one", R"({"success":1})", true, false, "", "", ""},
        {"false", R"({"success":false,"error":"bad port"})", true, false, "bad port", "", ""},
        {"absent", R"({"data":"d"})", true, false, "", "", "d"},
        {"white space", "  {\n \"success\" :\t true ,\n \"msg\" : \"m\" }", true, true, "", "m", ""},
        {"escaped quote kept", R"({"data":"a\"b","error":"e"})", true, false, "e", "", R"(a\"b)"},
        {"escapes not decoded", R"({"error":"line\nnext \\ end"})", true, false, R"(line\nnext \\ end)", "", ""},
        {"trailing NULs and newline", std::string(R"({"success":true})") + std::string("\n\0\0", 3), true, true, "", "",
         ""},
        {"junk after last brace", R"({"success":true,"msg":"x"} trailing)", true, true, "", "x", ""},
        {"repeated key overwrites", R"({"msg":"a","msg":"b"})", true, false, "", "b", ""},
        {"member without colon dropped", R"({"error" ,"msg":"kept"})", true, false, "", "kept", ""},
        {"bare value loses spaces", R"({"data": 12 34 })", true, false, "", "", "1234"},
        {"array", R"(["success",true])", false, false, "", "", ""},
        {"plain text", "not json", false, false, "", "", ""},
    };
    for (const ParseCase &c : cases) {
        XrayCoreResponse response;
        // Each case uses a fresh response, so fields the answer lacks must come out as their
        // defaults: false and empty strings.
        EXPECT_EQ(parseFromBase64(Base64Encode(c.decoded), response), c.read) << c.name;
        EXPECT_EQ(response.success, c.success) << c.name;
        EXPECT_EQ(response.error, c.error) << c.name;
        EXPECT_EQ(response.msg, c.msg) << c.name;
        EXPECT_EQ(response.data, c.data) << c.name;
    }
}

TEST(ParseFromBase64, EmptyAnswerReadsAsFailure)
{
    XrayCoreResponse response;
    // Set beforehand to prove that a failed parse clears success instead of leaving it as it was
    // found.
    response.success = true;
    EXPECT_FALSE(parseFromBase64("", response));
    EXPECT_FALSE(response.success);
    // Base64 of nothing but control bytes: nothing left after cleaning.
    response.success = true;
    // The input is non-empty Base64 text, so this covers the path where emptiness shows up only
    // after decoding.
    EXPECT_FALSE(parseFromBase64(Base64Encode("\n\r"), response));
    EXPECT_FALSE(response.success);
}

} // namespace
