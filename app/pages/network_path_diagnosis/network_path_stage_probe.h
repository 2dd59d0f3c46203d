#pragma once

// NetworkPathStageProbe: one stage of the network path diagnosis asked of the
// program's probe (ten ICMP echoes to one target) and answered typed.
//
// The program's reply is read with NetworkPathProbeResult::fromNative and
// must answer the stage that was asked: its request id, its target as the
// baseline, ten packets and no node part; else it throws
// NetworkPathFormatError "原生返回的检测标识、次数或目标与本段不匹配" (a reply
// that cannot be read throws fromNative's own). An absent reply stays absent;
// what the program's probe throws (an error it answers, its limit) passes
// through unchanged.
//
// The call holds nothing of the object that made it: a caller may drop its
// probe while a stage is out.

#include "core/dependency_registry.h"
#include "core/seams/network_path_probe.h"
#include "models/network_path_probe_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// A stage's answer: the reply read, and the reply as the program sent it
// (integers kept apart from numbers), which the diagnosis lists and reports.
struct NetworkPathStageReply {
    NetworkPathProbeResult result;
    nlohmann::ordered_json raw;
};

class NetworkPathStageProbe {
public:
    // The program's probe: target, progress, request id; its reply map.
    using RawProbe =
        std::function<QCoro::Task<std::optional<QVariantMap>>(QString, NetworkPathProbe::Progress, QString)>;

    // The packets of one stage.
    static constexpr int kPacketCount = 10;

    explicit NetworkPathStageProbe(RawProbe raw) : _raw(std::move(raw)) {}
    // Over the program's NetworkPathProbe; none: no answer.
    static NetworkPathStageProbe over(NetworkPathProbe *probe);

    QCoro::Task<std::optional<NetworkPathStageReply>> operator()(QString targetIp, NetworkPathProbe::Progress progress,
                                                                 QString requestId) const;

private:
    RawProbe _raw;
};
