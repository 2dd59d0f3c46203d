#pragma once

// NodeProbeSample: one ICMP echo of a node probe: its sequence number (above
// 0) and its round-trip time in whole milliseconds (absent when the echo got
// no reply).

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// A sample of the program's answer that cannot be read.
class NodeProbeFormatError : public std::runtime_error {
public:
    explicit NodeProbeFormatError(const QString &message);
};

struct NodeProbeSample {
    int seq = 0;
    std::optional<int> ms;

    // From one element of the program's "probeIcmp" answer: `seq` must be a
    // number whose whole value is above 0, `ms` a number (rounded) or absent.
    // Throws NodeProbeFormatError otherwise.
    static NodeProbeSample fromNative(const QVariantMap &map);

    nlohmann::ordered_json toJson() const;

    bool operator==(const NodeProbeSample &) const = default;
};
