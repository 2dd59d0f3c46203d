#pragma once

// The program's network path probe, as the network path diagnosis uses it.
//  - NetworkPathProbe: ten ICMP echoes to one IPv4 target, answered with the
//    program's reply map (one record per packet); `progress` gets the count
//    of packets finished while it runs. Absent answer: no consent, or the
//    program has no such method. It throws for an argument it refuses (a
//    blank request id, a target that is no IPv4 literal), for an error the
//    program answers and when no answer came within its limit. None: every
//    probe has no answer.

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class NetworkPathProbe {
public:
    using Progress = std::function<void(int completedCount)>;

    virtual ~NetworkPathProbe() = default;
    virtual QCoro::Task<std::optional<QVariantMap>> probeNetworkPathIcmp(QString targetIp, Progress progress,
                                                                         QString requestId) = 0;
};
