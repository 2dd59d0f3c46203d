/*
 * Writes one outbound group's access-log counts to the network log: first the sum of all its
 * records, then, if the group has any targets, a header banner, one line per target in first-seen
 * order, and a closing banner.
 */
#include "vpn/windows_log_handler.h"

#include "utils/log.h"

void WindowsLogHandler::_logGroupStatistics(const QString &group, const GroupCounts &counts)
{
    const QString tag = QStringLiteral("[WindowsLogHandler] logGroupStatistics: ");
    qint64 total = 0;
    for (const auto &[target, count] : counts)
        total += count;
    Log::network(tag + group + QStringLiteral("ListSize=") + QString::number(total));
    // An empty group still logs a size of 0, but no banners.
    if (counts.empty())
        return;
    Log::network(tag + QStringLiteral("===================") + group + QStringLiteral("分组统计===================="));
    for (const auto &[target, count] : counts)
        Log::network(tag + QStringLiteral("目标地址 ") + target + QStringLiteral(" / ") + QString::number(count) +
                     QStringLiteral(" 条记录"));
    Log::network(tag + QStringLiteral("===================") + group + QStringLiteral("分组结束===================="));
}
