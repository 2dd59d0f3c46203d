// A round of node probing against the fake service with the probes answered
// by the program's own native channel on the other end of an in-process
// messenger: with the system's ICMP echoes of 127.0.0.1 (where this machine
// lets the process send them), and with an echo service that cannot be
// opened (every probe refused). The IPv6 node is refused by the program in
// both and leaves the round.

#include "platform/icmp_echo.h"
#include "probe_support.h"
#include "support/program_side.h"
#include "utils/native/native_channel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <iostream>

using Json = nlohmann::ordered_json;
using namespace vrel::native;

namespace {

// An echo service that cannot be opened.
class NoEchoes final : public EchoSource {
public:
    std::unique_ptr<vrel::platform::IcmpEchoHandle> openEchoHandle() override { return nullptr; }
    std::unique_ptr<vrel::platform::IcmpAsyncEchoHandle> openAsyncEchoHandle() override { return nullptr; }
};

TEST(NodeProbeProgram, ARoundWithTheProgramsProbes)
{
    const bool icmpHere = vrel::platform::OpenIcmpEchoHandle() != nullptr;
    struct Case {
        const char *name;
        bool refusing;
    };
    for (const Case &c : {Case{"the system's echoes", false}, Case{"no echo service", true}}) {
        SCOPED_TRACE(c.name);
        ProbeSources sources = SystemProbeSources();
        if (c.refusing)
            sources.echoes = std::make_shared<NoEchoes>();
        const bool answered = icmpHere && !c.refusing;
        ProgramSide program(sources);
        // The library's native channel client on the app side of `program`,
        // as the client's prober.
        NativeChannelClient client(program.hub.appSide());
        ProbeWorld world;
        ASSERT_TRUE(world.started);
        world.nodeList = Json::array({"127.0.0.1", "::1"});
        auto probing = world.makeService(
            NodeProbeService::Prober([&client](QString nodeIp) { return client.probeNodeIcmp(std::move(nodeIp)); }));
        Pending<void> run(probing->_run(3600));
        ASSERT_TRUE(world.finish(run));

        const std::optional<NodeProbeRoundState> stored = world.storedRound();
        ASSERT_TRUE(stored.has_value());
        QStringList summary = probing->probeSummary().split(QLatin1Char('\n'));
        ASSERT_EQ(summary.size(), 2) << probing->probeSummary().toStdString();
        // Lines in the order the probes finished: the loopback node's first.
        if (!summary[0].startsWith(QStringLiteral("127.0.0.1：")))
            summary.swapItemsAt(0, 1);
        // The program refuses the IPv6 node; it leaves the round.
        EXPECT_EQ(summary[1], QStringLiteral("::1：原生探测失败，待下次重试"));
        EXPECT_TRUE(world.log.anyContains(QStringLiteral("Node IP is not a valid IPv4 address.")))
            << world.log.lines.join('\n').toStdString();
        EXPECT_TRUE(
            world.log.has(QStringLiteral("[NodeProbeService] 节点 ::1 不是 IPv4 地址，原生探测不支持，本轮记为失败")));
        if (answered) {
            ASSERT_EQ(world.uploadedIps(), (std::vector<QStringList>{{"127.0.0.1"}}));
            const Json report = world.uploads()[0][0];
            ASSERT_EQ(report["probe_data"].size(), 10u);
            for (const Json &sample : report["probe_data"])
                EXPECT_TRUE(sample["ms"].is_number_integer()) << sample.dump();
            EXPECT_TRUE(summary[0].startsWith(QStringLiteral("127.0.0.1：10/10 包成功，平均 ")))
                << summary[0].toStdString();
            EXPECT_TRUE(summary[0].endsWith(QStringLiteral(" ms，上报成功")));
            EXPECT_TRUE(stored->pendingNodeIps.isEmpty());
        } else {
            EXPECT_TRUE(world.uploads().empty());
            EXPECT_EQ(summary[0], QStringLiteral("127.0.0.1：原生探测失败，待下次重试"));
            EXPECT_EQ(stored->pendingNodeIps, QStringList{"127.0.0.1"});
        }
        if (!icmpHere && !c.refusing)
            std::cout << "[ SKIPPED  ] no ICMP echoes here: the system case ran as refusals\n";
    }
}

} // namespace
