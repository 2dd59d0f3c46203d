/*
 * Wraps the program's ICMP probe as a typed stage call. over turns a NetworkPathProbe pointer into
 * a RawProbe that answers nothing when the pointer is null. operator() passes that RawProbe to
 * askStage, which awaits the reply map, reads and checks it, and pairs the result with a JSON copy
 * made by toJson.
 */
#include "pages/network_path_diagnosis/network_path_stage_probe.h"

#include "core/dependency_registry.h"
#include "models/network_path_format_error.h"

#include <QVariantList>

namespace {

// The reply as the program sent it, integers kept apart from numbers.
nlohmann::ordered_json toJson(const QVariant &value)
{
    // Signed and unsigned integers stay JSON integers and Float/Double stay floating point, so an
    // Int 10 is written as 10, not 10.0. Any other type, including an invalid QVariant, becomes
    // JSON null.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QVariantList: {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const QVariant &item : value.toList())
            list.push_back(toJson(item));
        return list;
    }
    case QMetaType::QVariantMap: {
        nlohmann::ordered_json map = nlohmann::ordered_json::object();
        const QVariantMap source = value.toMap();
        // QVariantMap iterates in key order, so the object's keys come out sorted rather than in
        // the order the program built them.
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map[it.key().toStdString()] = toJson(it.value());
        return map;
    }
    default:
        return nullptr;
    }
}

// A coroutine of its own that keeps its copy of the program's probe, so the
// stage outlives the object that asked for it.
QCoro::Task<std::optional<NetworkPathStageReply>> askStage(NetworkPathStageProbe::RawProbe raw, QString targetIp,
                                                           NetworkPathProbe::Progress progress, QString requestId)
{
    const std::optional<QVariantMap> reply = co_await raw(targetIp, std::move(progress), requestId);
    // An absent reply returns before fromNative, so it never throws.
    if (!reply)
        co_return std::nullopt;
    NetworkPathProbeResult result = NetworkPathProbeResult::fromNative(*reply);
    // Any one mismatch rejects the reply: the request id, the target taken as the baseline IP, the
    // packet count, or a node part being present.
    if (result.requestId() != requestId || result.baseline().ip() != targetIp ||
        result.packetCount() != NetworkPathStageProbe::kPacketCount || result.node())
        throw NetworkPathFormatError(QStringLiteral("原生返回的检测标识、次数或目标与本段不匹配"));
    // raw is built from the same map that was checked, so the reported JSON matches the accepted
    // result.
    co_return NetworkPathStageReply{std::move(result), toJson(*reply)};
}

} // namespace

NetworkPathStageProbe NetworkPathStageProbe::over(NetworkPathProbe *program)
{
    return NetworkPathStageProbe([program](QString targetIp, NetworkPathProbe::Progress progress,
                                           QString requestId) -> QCoro::Task<std::optional<QVariantMap>> {
        NetworkPathProbe *probe = program;
        // The pointer was captured when over ran; a null one ends the stage at once with no reply.
        if (probe == nullptr)
            co_return std::nullopt;
        co_return co_await probe->probeNetworkPathIcmp(std::move(targetIp), std::move(progress), std::move(requestId));
    });
}

QCoro::Task<std::optional<NetworkPathStageReply>>
NetworkPathStageProbe::operator()(QString targetIp, NetworkPathProbe::Progress progress, QString requestId) const
{
    // _raw is copied into askStage's coroutine frame, so the running stage no longer needs this
    // object.
    return askStage(_raw, std::move(targetIp), std::move(progress), std::move(requestId));
}
