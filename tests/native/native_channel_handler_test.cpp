/*
 * Drives the native channel handler through the harness: probeIcmp argument checks, exact method
 * name matching, BIOS lookups, a power-save answer that arrives later, and build channel parsing.
 * Admitted probeIcmp calls stay unanswered and queue exactly one job on the manual launcher, which
 * is never run here; rejected ones are answered at once with an error and queue nothing.
 */
#include "native_channel_harness.h"

#include "platform/device_info.h"

using namespace vrel::native;
using namespace vrel::native::fakes;

namespace {

TEST(NativeChannel, ProbeIcmpArgumentChecks)
{
    NativeChannelHarness h;
    struct Case {
        const char *name;
        EncodableValue arguments;
        bool admitted;
    };
    // packetCount must lie in 1 to 65535, timeoutMs must be positive, and both must be 32-bit
    // integers: 64-bit, double or null values are refused even when the number itself is valid.
    const Case cases[] = {
        {"valid", nodeArguments(), true},
        {"host names are left to the probe", nodeArguments("node.example"), true},
        {"largest packet count", with(nodeArguments(), "packetCount", int32_t(65535)), true},
        {"smallest packet count", with(nodeArguments(), "packetCount", int32_t(1)), true},
        {"a list", EncodableValue(EncodableList{EncodableValue("192.0.2.1")}), false},
        {"no arguments", EncodableValue(), false},
        {"no nodeIp", without(nodeArguments(), "nodeIp"), false},
        {"no packetCount", without(nodeArguments(), "packetCount"), false},
        {"no timeoutMs", without(nodeArguments(), "timeoutMs"), false},
        {"empty nodeIp", nodeArguments(""), false},
        {"nodeIp not text", with(nodeArguments(), "nodeIp", int32_t(1)), false},
        {"zero packets", with(nodeArguments(), "packetCount", int32_t(0)), false},
        {"too many packets", with(nodeArguments(), "packetCount", int32_t(65536)), false},
        {"packetCount as a 64-bit integer", with(nodeArguments(), "packetCount", int64_t(10)), false},
        {"packetCount as a double", with(nodeArguments(), "packetCount", 10.0), false},
        {"zero timeout", with(nodeArguments(), "timeoutMs", int32_t(0)), false},
        {"negative timeout", with(nodeArguments(), "timeoutMs", int32_t(-5)), false},
        {"timeoutMs as a 64-bit integer", with(nodeArguments(), "timeoutMs", int64_t(3000)), false},
        {"null timeoutMs", with(nodeArguments(), "timeoutMs", EncodableValue()), false},
    };
    // Running count of admitted cases; after each case the queued-job count must equal it.
    size_t admitted = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto call = h.call("probeIcmp", c.arguments);
        if (c.admitted) {
            ++admitted;
            // The probe waits for its worker, which is queued but not run, so no answer can
            // arrive.
            EXPECT_FALSE(call->answered());
        } else {
            ASSERT_TRUE(call->answered());
            EXPECT_EQ(call->answer().code, "INVALID_ICMP_ARGS");
            EXPECT_EQ(call->answer().message, "ICMP 探测参数无效");
            EXPECT_TRUE(call->answer().details.isNull());
        }
        EXPECT_EQ(h.fakes.threads.waiting(), admitted);
    }
}

TEST(NativeChannel, MethodNamesMatchExactly)
{
    NativeChannelHarness h;
    // Case changes, a trailing space and an empty name all fall through to not-implemented.
    for (const char *method : {"GetChannel", "getchannel", "probeICMP", "getChannel ", "", "unknown"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(h.callAndWait(method).isNotImplemented());
    }
}

TEST(NativeChannel, DeviceInformation)
{
    NativeChannelHarness h;
    std::vector<std::string> asked;
    // Records each field asked for, so the test checks which BIOS value each method reads.
    h.device.biosValue = [&asked](const std::string &name) {
        asked.push_back(name);
        return name == "SystemManufacturer" ? std::string("Vrel 制造") : std::string("Model X");
    };
    h.installHandler();
    EXPECT_EQ(h.callAndWait("getOemManufacturer").value, EncodableValue("Vrel 制造"));
    // Passing an argument still yields the product name.
    EXPECT_EQ(h.callAndWait("getOemProductName", EncodableValue(int32_t(1))).value, EncodableValue("Model X"));
    EXPECT_EQ(asked, (std::vector<std::string>{"SystemManufacturer", "SystemProductName"}));

    h.device.biosValue = [](const std::string &) { return std::string(); };
    h.installHandler();
    // An empty BIOS value comes back as an empty string, not an error.
    EXPECT_EQ(h.callAndWait("getOemManufacturer").value, EncodableValue(""));
}

TEST(NativeChannel, PowerSaveModeAnswersWhenTheSystemDoes)
{
    NativeChannelHarness h;
    std::function<void(int32_t)> later;
    // Keeps the completion instead of calling it, so the answer exists only once the test calls
    // later.
    h.device.powerSaveMode = [&later](std::function<void(int32_t)> done) { later = std::move(done); };
    h.installHandler();
    auto call = h.call("getPowerSaveMode");
    ASSERT_TRUE(later);
    EXPECT_FALSE(call->answered());
    later(1);
    later(0); // a second report is not a second answer
    // Lets any answer cross the messenger before the answers are counted.
    settle();
    ASSERT_EQ(call->answers.size(), 1u);
    EXPECT_EQ(call->answer().value, EncodableValue(int32_t(1)));

    // A completion called inside the request is answered just the same.
    h.device.powerSaveMode = [](std::function<void(int32_t)> done) { done(-1); };
    h.installHandler();
    EXPECT_EQ(h.callAndWait("getPowerSaveMode").value, EncodableValue(int32_t(-1)));
}

TEST(NativeChannel, BuildChannel)
{
    struct Case {
        const char *text;
        std::optional<std::string> channel;
    };
    // Only plain ASCII digits give a channel; letters, empty text, surrounding whitespace and
    // full-width digits give none.
    const Case cases[] = {
        {"2022", "2022"},           {"7", "7"},
        {"20a2", std::nullopt},     {"", std::nullopt},
        {" 2022", std::nullopt},    {"2022\n", std::nullopt},
        {"２０２２", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vrel::platform::ChannelFromText(c.text), c.channel);

        // A fresh harness per case, so each installs its own versionChannel.
        NativeChannelHarness h;
        h.device.versionChannel = [&c] { return vrel::platform::ChannelFromText(c.text); };
        h.installHandler();
        MethodResponse response = h.callAndWait("getChannel");
        if (c.channel) {
            EXPECT_EQ(response.value, EncodableValue(*c.channel));
        } else {
            ASSERT_TRUE(response.isError());
            EXPECT_EQ(response.code, "CHANNEL_ERROR");
            EXPECT_EQ(response.message, "读取 Windows 渠道信息失败");
        }
    }
}

} // namespace
