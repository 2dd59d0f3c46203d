#pragma once

// NetworkPathLatencyThreshold: the average round-trip limits of one
// destination. An average up to normalMaxMs is normal, up to elevatedMaxMs
// elevated, above it high.

struct NetworkPathLatencyThreshold {
    double normalMaxMs = 0;
    double elevatedMaxMs = 0;

    bool operator==(const NetworkPathLatencyThreshold &) const = default;
};
