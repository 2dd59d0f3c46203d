#pragma once

// WindowsLogHandler: the proxy core's access-log report. The core writes one
// line per routed connection,
//     2026/12/14 13:16:21 tcp:127.0.0.1:54264 accepted tcp:a.example:443 [direct]
//     ... accepted tcp:a.example:443 [socksIn -> block]
// and the report counts the destinations of the lines whose closing routing
// part names the outbound "block" or "direct" (trailing blanks aside); lines
// of any other outbound ("proxy", "redirect", ...) count nothing. Counts are kept per outbound group:
// destination -> number of lines, in the order the destinations first
// appeared.
//
// handleUpload(): the program merges the log's new lines into its backup; the
// backup is read (strict UTF-8), counted and posted as plain JSON; a report
// the service took (HTTP 2xx and code 0) empties the backup, as does a backup
// whose lines count nothing; a failed one keeps it, so its lines go with the
// next report. Reports run one at a time, in the order they were started, so
// no line is counted twice or lost. Main thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <nlohmann/ordered_map.hpp>

#include <optional>

using GroupCounts = nlohmann::ordered_map<QString, qint64>;

class ProxyChannelClient;

// The backup of the access log, kept by the program's core library.
class AccessLogBackup {
public:
    virtual ~AccessLogBackup() = default;
    // Merges the log's new lines; the backup's path ("" when nothing could be
    // merged), nullopt when the call failed.
    virtual QCoro::Task<std::optional<QString>> merge(QString logPath) = 0;
    // Empties the backup of the log at `logPath`.
    virtual QCoro::Task<> clear(QString logPath) = 0;
};

// The program's backup, through the proxy channel.
class ProxyChannelBackup final : public AccessLogBackup {
public:
    explicit ProxyChannelBackup(ProxyChannelClient &channel) : _channel(channel) {}
    QCoro::Task<std::optional<QString>> merge(QString logPath) override;
    QCoro::Task<> clear(QString logPath) override;

private:
    ProxyChannelClient &_channel;
};

class WindowsLogHandler {
public:
    using Json = nlohmann::ordered_json;

    static inline const QString kReportPath = QStringLiteral("/s/v1/boost/log");

    // One pass over the backup's lines.
    struct LogStats {
        GroupCounts blocked;
        GroupCounts direct;
        // Seconds since the Unix epoch of the first and the last time stamp.
        std::optional<qint64> startTime;
        std::optional<qint64> endTime;

        qint64 blockCount() const;
        qint64 directCount() const;
    };

    // One report: merge, read, count, post, clear. `info` is the report
    // information (the device and the line), `url` the report's address;
    // `backup` is the program's unless given.
    static QCoro::Task<> handleUpload(QString logPath, Json info, QString url, AccessLogBackup *backup);

    static LogStats _processLogLines(const QStringList &lines);
    // Local date and time "yyyy/MM/dd HH:mm:ss" ("-" between the date's
    // parts as well) in seconds since the Unix epoch; now when unreadable.
    static qint64 _parseTimestamp(const QString &text);
    // "http://h/p" -> "http:h", "https://h/p" -> "https:h", "//h/x" ->
    // "https:h"; a text whose first "/" is its first character stays whole.
    static QString _extractDomain(const QString &destination);
    // `info`'s entries, then startTime, endTime (now when absent), blockList
    // and directList (JSON texts of [{domain, count}]).
    static Json _buildReportData(const LogStats &stats, const Json &info);
    static QString _formatDomainList(const GroupCounts &counts);
    // "1小时0分钟1秒", "1分钟1秒", "59秒".
    static QString _formatSecondsToTime(qint64 seconds);
    // Posts `body`; true when the answer has an HTTP status of 200 to 299 and
    // code 0.
    static QCoro::Task<bool> _upload(QString url, Json body);

    // Writes one group's counts to the log while the log switch is on: the
    // group's total, then (when it has targets) a header, one line per target
    // and a footer.
    static void _logGroupStatistics(const QString &group, const GroupCounts &counts);

private:
    static QCoro::Task<> _handleUploadNow(QString logPath, Json info, QString url, AccessLogBackup *backup);
};
