#pragma once

// WindowsLogHandler: the proxy core's access-log report. Its counts are kept
// per outbound group ("block", "direct"): routed target -> number of records,
// in the order the targets first appeared.

#include <QString>

#include <nlohmann/ordered_map.hpp>

using GroupCounts = nlohmann::ordered_map<QString, qint64>;

class WindowsLogHandler {
public:
    // Writes one group's counts to the log while the log switch is on: the
    // group's total, then (when it has targets) a header, one line per target
    // and a footer.
    static void _logGroupStatistics(const QString &group, const GroupCounts &counts);
};
