#pragma once

// NetworkPathDiagnosisConfig: the latency limits of the network path
// diagnosis. The baseline target (a public resolver) always uses 50 / 100 ms;
// a line's node uses the limits of its destination region, looked up by the
// region's name (trimmed, with two aliases: "香港" and "印度尼西亚"); a region
// not in the table, or none, uses 250 / 400 ms.

#include "constant/network_path_latency_threshold.h"

#include <QString>

class NetworkPathDiagnosisConfig {
public:
    static constexpr NetworkPathLatencyThreshold kBaselineThreshold{50.0, 100.0};
    static constexpr NetworkPathLatencyThreshold kDefaultThreshold{250.0, 400.0};

    static NetworkPathLatencyThreshold thresholdForRegion(const QString &region);
};
