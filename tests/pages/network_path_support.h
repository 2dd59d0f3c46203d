#pragma once

// Replies of the program's network path probe for the diagnosis tests: a
// sample of each status, a target's samples from round-trip times (none: a
// packet that timed out) and whole reply maps, typed as the native channel
// delivers them (integers as qlonglong, round-trip times as doubles).

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace path_replies {

inline constexpr qlonglong kSentAt = 1'765'000'000'000;

inline QVariantMap success(double rttMs)
{
    return QVariantMap{{QStringLiteral("status"), QStringLiteral("success")},
                       {QStringLiteral("rttMs"), rttMs},
                       {QStringLiteral("sentAtMs"), kSentAt},
                       {QStringLiteral("receivedAtMs"), kSentAt + qlonglong(rttMs)}};
}

// "timeout" and "task_timeout" carry the send time; "send_failed" and
// "not_sent" nothing but the status.
inline QVariantMap unanswered(const char *status)
{
    QVariantMap sample{{QStringLiteral("status"), QString::fromLatin1(status)},
                       {QStringLiteral("rttMs"), QVariant()},
                       {QStringLiteral("receivedAtMs"), QVariant()}};
    const QString text = QString::fromLatin1(status);
    sample.insert(QStringLiteral("sentAtMs"), text == QLatin1String("timeout") || text == QLatin1String("task_timeout")
                                                  ? QVariant(kSentAt)
                                                  : QVariant());
    return sample;
}

// One "success" per time, one "timeout" per none.
inline QVariantList samples(const std::vector<std::optional<double>> &rtts)
{
    QVariantList list;
    for (const std::optional<double> &rtt : rtts)
        list.append(rtt ? success(*rtt) : unanswered("timeout"));
    return list;
}

inline QVariantList uniform(double rttMs, int count = 10)
{
    return samples(std::vector<std::optional<double>>(std::size_t(count), rttMs));
}

inline QVariantMap target(const QString &ip, const QVariantList &samples)
{
    return QVariantMap{{QStringLiteral("ip"), ip}, {QStringLiteral("samples"), samples}};
}

// A single-target reply as the program answers it.
inline QVariantMap reply(const QString &requestId, const QString &ip, const QVariantList &samples,
                         const char *status = "completed")
{
    return QVariantMap{{QStringLiteral("requestId"), requestId},
                       {QStringLiteral("status"), QString::fromLatin1(status)},
                       {QStringLiteral("networkType"), QStringLiteral("ethernet")},
                       {QStringLiteral("packetCount"), qlonglong(samples.size())},
                       {QStringLiteral("timestampSource"), QStringLiteral("icmp_api")},
                       {QStringLiteral("baseline"), target(ip, samples)},
                       {QStringLiteral("node"), QVariant()}};
}

} // namespace path_replies
