#pragma once

// NetworkPathProbeSample: one packet of the program's network path probe, as
// its reply reports it: the round-trip time (present exactly for "success")
// and the status: "success" (answered in time), "timeout" (no answer within
// the packet's limit), "task_timeout" (sent, cut short by the task's
// deadline), "send_failed" (the system refused to send it) or "not_sent" (the
// deadline came first). The send and receive times are checked, not kept.

#include <QString>
#include <QVariant>

#include <optional>

class NetworkPathProbeSample {
public:
    NetworkPathProbeSample(std::optional<double> rttMs, QString status) : _rttMs(rttMs), _status(std::move(status)) {}

    // One element of a target's "samples"; `position` is its 1-based place in
    // the list (above 0). Throws NetworkPathFormatError: "原生单包记录格式异常"
    // when it is no map; "原生单包延迟、状态或时间戳无效" for a value of the wrong
    // kind or range or an unknown status; "原生单包成功与失败字段不一致" when the
    // values present do not fit the status.
    static NetworkPathProbeSample fromNative(const QVariant &sample, int position);

    std::optional<double> rttMs() const { return _rttMs; }
    const QString &status() const { return _status; }
    bool timedOut() const { return _status == QLatin1String("timeout"); }
    // The packet ran its full course: "success" or "timeout".
    bool hasCompletedProbe() const
    {
        return _status == QLatin1String("success") || _status == QLatin1String("timeout");
    }

    bool operator==(const NetworkPathProbeSample &) const = default;

private:
    std::optional<double> _rttMs;
    QString _status;
};
