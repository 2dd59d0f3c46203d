// The diagnosis measured by the program's own probe: its native channel and
// progress channel on the other end of an in-process messenger, the system's
// routing table and ICMP echoes. Both stages go to the default gateway, the
// one address this machine surely reaches through its own network. Skipped
// where the route to it leaves through no physical interface (a container's
// virtual network) or ICMP echoes cannot be sent (no raw or ping socket
// allowed).

#include "network_path_support.h"
#include "pages/network_path_diagnosis/network_path_diagnosis_controller.h"
#include "platform/icmp_echo.h"
#include "platform/route_info.h"
#include "support/async_support.h"
#include "support/program_side.h"
#include "support/seam_fakes.h"
#include "utils/agreement_key.h"
#include "utils/native/native_channel.h"
#include "utils/sp_utils.h"
#include "utils/utils_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QtEndian>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace vrel::native;
using Json = nlohmann::ordered_json;

namespace {

// The gateway of the default IPv4 route, from the kernel's routing table.
std::optional<QHostAddress> defaultGateway()
{
    QFile table(QStringLiteral("/proc/net/route"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || fields[1] != "00000000")
            continue;
        bool ok = false;
        const quint32 gateway = fields[2].toUInt(&ok, 16);
        if (ok && gateway != 0)
            // The table holds the address in network order, read as a number.
            return QHostAddress(qFromBigEndian(gateway));
    }
    return std::nullopt;
}

} // namespace

TEST(NetworkPathProgram, ADiagnosisThroughTheProgramsProbe)
{
    const std::optional<QHostAddress> gateway = defaultGateway();
    if (!gateway)
        GTEST_SKIP() << "no default IPv4 route here";
    const QString target = gateway->toString();
    const std::optional<uint32_t> index = vrel::platform::FindBestRouteInterface(gateway->toIPv4Address());
    const std::optional<vrel::platform::InterfaceEntry> entry =
        index ? vrel::platform::ReadInterfaceEntry(*index) : std::nullopt;
    if (!entry || !entry->operationalUp || !entry->hardware)
        GTEST_SKIP() << "the route to " << target.toStdString()
                     << " leaves through no physical interface that is up (a container's virtual network?)";
    if (vrel::platform::OpenIcmpAsyncEchoHandle() == nullptr)
        GTEST_SKIP() << "ICMP echoes cannot be sent here (neither a raw nor a ping socket is allowed)";

    ScopedStore store{memoryStore()};
    runSync(SPUtils::setBool(kAgreementKey, true));
    RecordingEvents events;
    ScopedRegistration<EventReporter> reporting{&events};
    ProgramSide program;
    NativeChannelClient client(program.hub.appSide());
    const RouteInfo line{.name = QStringLiteral("网关"), .ip = target, .vpnRegionEnd = QStringLiteral("日本")};
    NetworkPathDiagnosisController controller(NetworkPathDiagnosisController::Parts{
        NetworkPathDiagnosisController::Surroundings{[] { return false; }, [] { return QString(); },
                                                     [line] { return line; }, [] { return false; },
                                                     [target] { return target; }, [target] { return target; }},
        NetworkPathStageProbe([&client](QString ip, NetworkPathProbe::Progress progress, QString id) {
            return client.probeNetworkPathIcmp(std::move(ip), std::move(progress), std::move(id));
        })});
    std::vector<int> progress;
    QObject::connect(&controller, &NetworkPathDiagnosisController::changed, [&] {
        if (progress.empty() || progress.back() != controller.progress())
            progress.push_back(controller.progress());
    });

    Pending<void> run(controller.startDetection());
    // Two stages of ten echoes 300 ms apart.
    ASSERT_TRUE(waitUntil([&] { return run.done(); }, 30000));
    EXPECT_FALSE(controller.isDetecting());
    EXPECT_EQ(controller.errorText(), QString());
    ASSERT_TRUE(controller.result().has_value());
    const NetworkPathProbeResult &result = *controller.result();
    EXPECT_EQ(result.networkType(), entry->type == vrel::platform::iftype::kIeee80211  ? QStringLiteral("wifi")
                                    : entry->type == vrel::platform::iftype::kEthernet ? QStringLiteral("ethernet")
                                                                                       : QStringLiteral("cellular"));
    ASSERT_TRUE(result.node().has_value());
    for (const NetworkPathProbeTarget *stage : {&result.baseline(), &*result.node()}) {
        EXPECT_EQ(stage->ip(), target);
        EXPECT_EQ(stage->samples().size(), 10u);
        for (const NetworkPathProbeSample &sample : stage->samples())
            EXPECT_TRUE(sample.hasCompletedProbe()) << sample.status().toStdString();
    }
    EXPECT_EQ(controller.resultTitle(), QStringLiteral("检测完成"));
    // The program's progress raised the count through both stages.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 20);
    EXPECT_GT(progress.size(), 3u);

    ASSERT_EQ(events.names(), QStringList{QStringLiteral("network_detection_result")});
    const Json params = Json::parse(events.paramsOf(QStringLiteral("network_detection_result"))[0].toStdString());
    const Json replies = Json::parse(params["result"].get<std::string>());
    ASSERT_EQ(replies.size(), 2u);
    for (const auto &[id, reply] : replies.items()) {
        EXPECT_EQ(reply["timestampSource"], "icmp_api") << id;
        EXPECT_EQ(reply["requestId"], id);
    }
}
