#include "proxy_plugin/core_config.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

using nlohmann::ordered_json;
using proxy_plugin::PrepareCoreConfig;

// Goes through text both ways because PrepareCoreConfig takes and returns strings; parsing as
// ordered_json keeps the member order that one test checks.
ordered_json Prepared(const ordered_json &config, int port)
{
    return ordered_json::parse(PrepareCoreConfig(config.dump(), port));
}

TEST(CoreConfig, EveryInboundListensOnLoopbackOnly)
{
    struct Case {
        ordered_json listen; // null: no "listen" member
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1"},
        {"0.0.0.0", "127.0.0.1"},
        {"192.168.1.20", "127.0.0.1"},
        {"::", "127.0.0.1"},
        {"example.invalid", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.2", "127.0.0.2"},
        {"::1", "::1"},
        {"/run/core.sock", "/run/core.sock"},
    };
    for (const Case &c : cases) {
        ordered_json inbound = {{"tag", "httpIn"}, {"port", 8080}, {"protocol", "http"}};
        // A null case leaves the member out, so the code has to add listen and not only rewrite an
        // existing one.
        if (!c.listen.is_null())
            inbound["listen"] = c.listen;
        ordered_json out = Prepared({{"inbounds", {inbound}}}, 11024);
        EXPECT_EQ(out["inbounds"][0]["listen"], c.expected) << c.listen.dump();
        EXPECT_EQ(out["inbounds"][0]["port"], 8080) << "only socksIn moves to the system proxy's port";
    }
}

TEST(CoreConfig, SocksInboundTakesTheSystemProxyPortAndTheRestStaysAsItWas)
{
    // The first socksIn inbound gives its port as the string "11024" and must get the number
    // 11025; the second one has the same tag and keeps 2000.
    ordered_json config = {
        {"log", {{"loglevel", "info"}, {"access", "/tmp/h-access.log"}}},
        {"inbounds",
         {{{"tag", "socksIn"}, {"port", "11024"}, {"listen", "0.0.0.0"}, {"protocol", "socks"}},
          {{"tag", "socksIn"}, {"port", 2000}, {"listen", "127.0.0.1"}}}},
        {"outbounds", {{{"protocol", "freedom"}, {"tag", "direct"}}}},
        {"routing", {{"rules", ordered_json::array()}}},
    };
    ordered_json out = Prepared(config, 11025);
    EXPECT_EQ(out["inbounds"][0]["port"], 11025);
    EXPECT_EQ(out["inbounds"][0]["listen"], "127.0.0.1");
    EXPECT_EQ(out["inbounds"][1]["port"], 2000) << "only the first socksIn inbound";
    EXPECT_EQ(out["log"], config["log"]);
    EXPECT_EQ(out["outbounds"], config["outbounds"]);
    EXPECT_EQ(out["routing"], config["routing"]);
    // Member order is kept.
    EXPECT_EQ(out.begin().key(), "log");
}

TEST(CoreConfig, TextsThatAreNoConfigurationObjectGoUnchanged)
{
    // Covers an empty text, an unparsable one, a non-object, inbounds that are not an array, and
    // no inbounds at all.
    for (std::string text : {"", "not json", "[1,2]", "{\"inbounds\":{}}", "{\"outbounds\":[]}"})
        EXPECT_EQ(PrepareCoreConfig(text, 11024), text);
}

TEST(CoreConfig, CommentsAreAccepted)
{
    // The result is parsed with comments disallowed, so the line and block comments must be gone
    // from the output.
    ordered_json out = ordered_json::parse(PrepareCoreConfig(
        "// node config\n{\"inbounds\":[{\"tag\":\"socksIn\",\"port\":1 /* placed by the client */}]}", 4242));
    EXPECT_EQ(out["inbounds"][0]["port"], 4242);
    EXPECT_EQ(out["inbounds"][0]["listen"], "127.0.0.1");
}

} // namespace
