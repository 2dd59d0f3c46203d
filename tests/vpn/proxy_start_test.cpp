// The proxy start as one value: the map the program gets for it, the line
// the engine logs of it, and the program's answer read back.
#include "engine/encodable_value.h"
#include "utils/native/channel_value.h"
#include "vpn/proxy_channel_client.h"
#include "vpn/proxy_start.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using vrel::engine::EncodableList;
using vrel::engine::EncodableMap;
using vrel::engine::EncodableValue;

// Every entry filled, each with a value of its own.
ProxyStartRequest fullRequest()
{
    // Every text entry differs from every other, so an entry sent or logged under the wrong key
    // changes the expected output; beatTime is optional and is set to 60 here.
    ProxyStartRequest request;
    request.config = QStringLiteral(R"({"inbounds":[{"tag":"socksIn","port":11024}]})");
    request.token = QStringLiteral("user-token-abcdefgh");
    request.beatTime = 60;
    request.beatUrl = QStringLiteral("https://api.example/s/v1/line/boost/ping");
    request.closeUrl = QStringLiteral("https://api.example/s/v1/line/boost/end");
    request.startUrl = QStringLiteral("https://api.example/s/v1/line/boost/start");
    request.boostLogUrl = QStringLiteral("https://api.example/s/v1/boost/log");
    request.inboundsPort = QStringLiteral("11024");
    request.model = QStringLiteral("2");
    request.address = QStringLiteral("203.0.113.7");
    request.port = QStringLiteral("11024");
    // tunnel stays empty so the full request also carries one empty text, which the log line shows
    // as "".
    request.tunnel = QString();
    request.serial = QStringLiteral("serial-1");
    request.boostReportInfo = QStringLiteral(R"({"os":"linux"})");
    request.userId = QStringLiteral("uid-9");
    request.uuid = QStringLiteral("device-uuid");
    request.clientCloseUrl = QStringLiteral("https://203.0.113.7:8443/clientclose/443");
    request.xToken = QStringLiteral("node-token-12345678");
    request.salt = QStringLiteral("salty");
    request.clientVer = QStringLiteral("1.12.1");
    request.nodeId = QStringLiteral("auth-7");
    request.isBlackList = true;
    return request;
}

// The map the engine handed the channel as a variant map before, made from
// the same request: each text a text, "beatTime" a number or null,
// "isBlackList" a boolean.
QVariantMap variantMapOf(const ProxyStartRequest &r)
{
    // Builds the 22 entries that encode must reproduce. An unset beatTime becomes an invalid
    // QVariant, which is null on the channel; a set one keeps its floating value.
    return {
        {QStringLiteral("config"), r.config},
        {QStringLiteral("token"), r.token},
        {QStringLiteral("beatTime"), r.beatTime ? QVariant(*r.beatTime) : QVariant()},
        {QStringLiteral("beatUrl"), r.beatUrl},
        {QStringLiteral("closeUrl"), r.closeUrl},
        {QStringLiteral("startUrl"), r.startUrl},
        {QStringLiteral("boostLogUrl"), r.boostLogUrl},
        {QStringLiteral("inboundsPort"), r.inboundsPort},
        {QStringLiteral("model"), r.model},
        {QStringLiteral("address"), r.address},
        {QStringLiteral("port"), r.port},
        {QStringLiteral("tunnel"), r.tunnel},
        {QStringLiteral("serial"), r.serial},
        {QStringLiteral("boostReportInfo"), r.boostReportInfo},
        {QStringLiteral("userId"), r.userId},
        {QStringLiteral("uuid"), r.uuid},
        {QStringLiteral("clientCloseUrl"), r.clientCloseUrl},
        {QStringLiteral("xToken"), r.xToken},
        {QStringLiteral("salt"), r.salt},
        {QStringLiteral("clientVer"), r.clientVer},
        {QStringLiteral("nodeId"), r.nodeId},
        {QStringLiteral("isBlackList"), r.isBlackList},
    };
}

// Gives the text stored under key, or null when the key is absent or its value is not a string, so
// callers can check the type before dereferencing.
const std::string *textAt(const EncodableValue &map, const char *key)
{
    const EncodableValue *value = map.find(key);
    return value != nullptr ? value->get<std::string>() : nullptr;
}

// Each case is encoded, compared with the variant-map route and with expected single entries, then
// decoded back to the same variant map.
TEST(ProxyStartRequestTest, EncodesToTheMapTheProgramReads)
{
    // beatTime holds the expected encoding of the period: a double when set, null when unset.
    struct Case {
        const char *name;
        ProxyStartRequest request;
        EncodableValue beatTime;
    };
    // 30.5 shows the period is carried as a floating value without rounding; isBlackList false
    // covers the other boolean.
    ProxyStartRequest fractional = fullRequest();
    fractional.beatTime = 30.5;
    fractional.isBlackList = false;
    // A default request with only model set: every other text is empty and beatTime is unset, yet
    // all 22 entries must still be sent.
    ProxyStartRequest bare;
    bare.model = QStringLiteral("0");
    // No period, an empty local port and a node port of 443, so the encoding does not depend on
    // inboundsPort being filled.
    ProxyStartRequest nodePortOnly = fullRequest();
    nodePortOnly.beatTime.reset();
    nodePortOnly.inboundsPort.clear();
    nodePortOnly.port = QStringLiteral("443");
    const Case cases[] = {
        {"every entry", fullRequest(), EncodableValue(60.0)},
        {"a fractional period, no block list", fractional, EncodableValue(30.5)},
        {"nothing but the mode", bare, EncodableValue()},
        {"no local port", nodePortOnly, EncodableValue()},
    };
    for (const Case &c : cases) {
        const EncodableValue sent = ProxyChannelClient::encode(c.request);
        ASSERT_TRUE(sent.is<EncodableMap>()) << c.name;
        // The count is the same in every case, so empty texts and an unset period are sent as
        // entries rather than dropped.
        EXPECT_EQ(sent.get<EncodableMap>()->size(), 22u) << c.name;
        // Exactly what the variant map of the same values gave the channel.
        EXPECT_EQ(sent, ChannelValue::fromVariant(variantMapOf(c.request))) << c.name;
        // A period of 60 is expected as 60.0, a double, not as an integer.
        EXPECT_EQ(*sent.find("beatTime"), c.beatTime) << c.name;
        EXPECT_EQ(*sent.find("isBlackList"), EncodableValue(c.request.isBlackList)) << c.name;
        // The three entries the program reads are texts, also when empty.
        for (const char *key : {"config", "inboundsPort", "address"})
            EXPECT_NE(textAt(sent, key), nullptr) << c.name << " " << key;
        // toStdString yields UTF-8, the form the encoded strings are compared in.
        EXPECT_EQ(*textAt(sent, "config"), c.request.config.toStdString()) << c.name;
        EXPECT_EQ(*textAt(sent, "inboundsPort"), c.request.inboundsPort.toStdString()) << c.name;
        EXPECT_EQ(*textAt(sent, "address"), c.request.address.toStdString()) << c.name;
        // And it reads back as the same values.
        EXPECT_EQ(ChannelValue::toVariant(sent).toMap(), variantMapOf(c.request)) << c.name;
    }
}

// Entries appear in the order of the encoded map. config and salt are always "****". The
// 19-character token "user-token-abcdefgh" keeps its first and last four characters around "****",
// giving "user****efgh", and xToken follows the same rule. beatTime is logged as the text "60",
// while isBlackList stays a bare boolean.
TEST(ProxyStartRequestTest, LogTextMasksTheSecretsInWireOrder)
{
    EXPECT_EQ(fullRequest().logText(),
              QStringLiteral(R"({"config":"****","token":"user****efgh","beatTime":"60",)"
                             R"("beatUrl":"https://api.example/s/v1/line/boost/ping",)"
                             R"("closeUrl":"https://api.example/s/v1/line/boost/end",)"
                             R"("startUrl":"https://api.example/s/v1/line/boost/start",)"
                             R"("boostLogUrl":"https://api.example/s/v1/boost/log","inboundsPort":"11024","model":"2",)"
                             R"("address":"203.0.113.7","port":"11024","tunnel":"","serial":"serial-1",)"
                             R"("boostReportInfo":"{\"os\":\"linux\"}","userId":"uid-9","uuid":"device-uuid",)"
                             R"("clientCloseUrl":"https://203.0.113.7:8443/clientclose/443","xToken":"node****5678",)"
                             R"("salt":"****","clientVer":"1.12.1","nodeId":"auth-7","isBlackList":true})"));

    // No period, a fractional one; short and empty secrets are all stars.
    ProxyStartRequest bare;
    // An eight-character token is fully starred, unlike the 19-character one above. The empty
    // xToken and salt also log as "****", and the unset period logs as null. A default request
    // logs isBlackList as true.
    bare.token = QStringLiteral("12345678");
    EXPECT_EQ(bare.logText(), QStringLiteral(R"({"config":"****","token":"****","beatTime":null,"beatUrl":"",)"
                                             R"("closeUrl":"","startUrl":"","boostLogUrl":"","inboundsPort":"",)"
                                             R"("model":"","address":"","port":"","tunnel":"","serial":"",)"
                                             R"("boostReportInfo":"","userId":"","uuid":"","clientCloseUrl":"",)"
                                             R"("xToken":"****","salt":"****","clientVer":"","nodeId":"",)"
                                             R"("isBlackList":true})"));
    // A fractional period is logged as the text "30.5", not rounded.
    bare.beatTime = 30.5;
    bare.isBlackList = false;
    EXPECT_NE(bare.logText().indexOf(QStringLiteral(R"("beatTime":"30.5")")), -1);
    EXPECT_TRUE(bare.logText().endsWith(QStringLiteral(R"("isBlackList":false})")));

    // Nothing secret reaches the line.
    const ProxyStartRequest full = fullRequest();
    // Each secret's full value is searched for anywhere in the line, not only in its own entry.
    for (const QString &secret : {full.config, full.token, full.xToken, full.salt})
        EXPECT_EQ(full.logText().indexOf(secret), -1) << secret.toStdString();
}

// Only a map whose "port" is an integer of either width from 1 to 65535 yields a port. A null
// answer yields neither a port nor an error. Every other shape yields no port and a non-empty
// error text.
TEST(ProxyStartAnswerTest, ReadsThePortTheCoreListensOn)
{
    // Wraps a value in a one-entry map under "port", the shape of a readable answer.
    const auto portMap = [](EncodableValue port) { return EncodableValue(EncodableMap{{"port", std::move(port)}}); };
    struct Case {
        const char *name;
        EncodableValue answer;
        // Empty when no port is expected.
        std::optional<int> port;
        // True when the answer must produce an error text.
        bool unreadable;
    };
    const Case cases[] = {
        {"a port", portMap(EncodableValue(int32_t(11025))), 11025, false},
        {"a wide integer", portMap(EncodableValue(int64_t(65535))), 65535, false},
        {"the lowest port", portMap(EncodableValue(int32_t(1))), 1, false},
        // The program answers null when it started no core.
        {"null", EncodableValue(), std::nullopt, false},
        {"no port", EncodableValue(EncodableMap{{"used", EncodableValue(int32_t(11025))}}), std::nullopt, true},
        {"port 0", portMap(EncodableValue(int32_t(0))), std::nullopt, true},
        {"a negative port", portMap(EncodableValue(int32_t(-1))), std::nullopt, true},
        {"beyond 65535", portMap(EncodableValue(int64_t(65536))), std::nullopt, true},
        {"a text", portMap(EncodableValue("11025")), std::nullopt, true},
        {"a number", portMap(EncodableValue(11025.0)), std::nullopt, true},
        {"a null port", portMap(EncodableValue()), std::nullopt, true},
        {"a list", EncodableValue(EncodableList{EncodableValue(int32_t(11025))}), std::nullopt, true},
        {"a bare number", EncodableValue(int32_t(11025)), std::nullopt, true},
    };
    for (const Case &c : cases) {
        const ProxyStartAnswer answer = ProxyChannelClient::readAnswer(c.answer);
        EXPECT_EQ(answer.port, c.port) << c.name;
        // The error text is printed along with the name, so a wrong error message shows in the
        // failure output.
        EXPECT_EQ(!answer.error.isEmpty(), c.unreadable) << c.name << " " << answer.error.toStdString();
    }
}

} // namespace
