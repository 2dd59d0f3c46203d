/*
 * Exercises the GSettings-backed system proxy against a key file in a fresh temporary folder for
 * each test. Each test builds a proxy for that key file through CreateGSettingsSystemProxy, seeds
 * it with restore, and reads it back through snapshot, whose pairs become a std::map so that whole
 * states compare with ==. The main test saves a snapshot, applies a SOCKS target and restores the
 * snapshot, expecting the exact earlier map. The other tests check that restore rejects a foreign
 * backend and values that do not fit their key, naming each offender in the error text.
 */
#include "platform/linux/system_proxy_gsettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using vrel::platform::CreateGSettingsSystemProxy;
using vrel::platform::SystemProxySnapshot;
using vrel::platform::SystemProxyTarget;

using Values = std::map<std::string, std::optional<std::string>>;

// std::map sorts the keys, so the order of pairs in the snapshot does not matter to comparisons;
// with a repeated key the range constructor keeps the first value.
Values AsMap(const SystemProxySnapshot &snapshot)
{
    return Values(snapshot.values.begin(), snapshot.values.end());
}

// The GNOME proxy settings in a key file of a temporary folder: the desktop's
// own settings are never touched.
class GSettingsProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        keyfile = temp.filePath(QStringLiteral("settings/keyfile")).toStdString();
    }

    Values read() const
    {
        SystemProxySnapshot snapshot;
        // A new proxy object on the same key file, so what is read is what any new reader of that
        // file would see.
        EXPECT_TRUE(CreateGSettingsSystemProxy(keyfile)->snapshot(snapshot).ok);
        return AsMap(snapshot);
    }

    QTemporaryDir temp;
    std::string keyfile;
};

TEST_F(GSettingsProxyTest, AppliesSocksForEveryProtocolAndRestoresTheUsersSettingsExactly)
{
    auto proxy = CreateGSettingsSystemProxy(keyfile);
    EXPECT_EQ(proxy->backendName(), "gsettings");
    // The user runs a PAC file and has an HTTP proxy noted; the rest is default.
    SystemProxySnapshot user{"gsettings",
                             {{"mode", "'auto'"}, {"http.host", "'corp-proxy.example'"}, {"http.port", "3128"}}};
    // Seeds three keys; the snapshot below has nine keys in all, and unseeded ones such as
    // socks.host read as std::nullopt.
    ASSERT_TRUE(proxy->restore(user).ok);

    SystemProxySnapshot saved;
    ASSERT_TRUE(proxy->snapshot(saved).ok);
    Values before = AsMap(saved);
    EXPECT_EQ(before["mode"], "'auto'");
    EXPECT_EQ(before["http.host"], "'corp-proxy.example'");
    EXPECT_EQ(before["http.port"], "3128");
    EXPECT_EQ(before["socks.host"], std::nullopt);
    EXPECT_EQ(before.size(), 9u);
    SystemProxyTarget target;
    ASSERT_TRUE(proxy->current(target).ok);
    // Mode 'auto' comes back from current without its quotes, with an empty host and port 0,
    // although an HTTP proxy is noted.
    EXPECT_EQ(target, (SystemProxyTarget{"auto", "", 0}));

    auto result = proxy->apply("127.0.0.1", 11024);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_TRUE(CreateGSettingsSystemProxy(keyfile)->current(target).ok);
    // Checked through a new proxy object, so the target is the one written to the key file.
    EXPECT_EQ(target, (SystemProxyTarget{"manual", "127.0.0.1", 11024}));
    Values during = read();
    EXPECT_EQ(during["mode"], "'manual'");
    EXPECT_EQ(during["socks.host"], "'127.0.0.1'");
    EXPECT_EQ(during["socks.port"], "11024");
    // apply blanks the host of each other protocol to '' (an empty string, quoted), so no protocol
    // keeps the user's HTTP proxy.
    for (const char *group : {"http", "https", "ftp"})
        EXPECT_EQ(during[std::string(group) + ".host"], "''") << group;

    ASSERT_TRUE(proxy->restore(saved).ok);
    // Restoring the saved snapshot must bring back all nine earlier values, the absent ones
    // included, and not just the three the user set.
    EXPECT_EQ(read(), before);
}

TEST_F(GSettingsProxyTest, RefusesSnapshotsOfAnotherBackend)
{
    auto proxy = CreateGSettingsSystemProxy(keyfile);
    auto result = proxy->restore({"wininet", {{"flags", "1"}}});
    EXPECT_FALSE(result.ok);
    // The refusal must name the foreign backend in its error.
    EXPECT_NE(result.error.find("wininet"), std::string::npos);
}

TEST_F(GSettingsProxyTest, ReportsValuesThatDoNotFitTheirKey)
{
    auto proxy = CreateGSettingsSystemProxy(keyfile);
    auto result = proxy->restore({"gsettings", {{"socks.port", "'not a number'"}, {"nonsense.key", "1"}}});
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("socks.port"), std::string::npos);
    // Both bad entries appear in one error, so restore reports every misfit rather than stopping
    // at the first.
    EXPECT_NE(result.error.find("nonsense.key"), std::string::npos);
}

} // namespace
