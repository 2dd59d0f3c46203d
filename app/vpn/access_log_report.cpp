#include "vpn/access_log_report.h"

#include "network/http_client.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "vpn/proxy_channel_client.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"
#include "vrel_async/serial_queue.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <functional>

namespace {

using Json = nlohmann::ordered_json;

const QString kAccessLogTag = QStringLiteral("[WindowsLogHandler] ");
constexpr std::chrono::milliseconds kUploadLimit{10000};

qint64 nowSeconds()
{
    return vrel::async::Clock::instance().epochMs() / 1000;
}

qint64 sum(const GroupCounts &counts)
{
    qint64 total = 0;
    for (const auto &[target, count] : counts)
        total += count;
    return total;
}

// The file's lines; nullopt (with the reason) when it cannot be read or is
// not UTF-8 text.
std::optional<QStringList> readLines(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        *error = path + QStringLiteral(": 不是 UTF-8 文本");
        return std::nullopt;
    }
    if (text.isEmpty())
        return QStringList();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// The outbound tag of a line that ends (trailing blanks aside) in its routing
// part: "[direct]", "[socksIn -> direct]" or "[socksIn >> direct]" give
// "direct"; "" for a line that does not end in "]".
QString outboundOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.endsWith(QLatin1Char(']')))
        return {};
    const qsizetype open = trimmed.lastIndexOf(QLatin1Char('['));
    if (open < 0)
        return {};
    const QString inside = trimmed.mid(open + 1, trimmed.size() - open - 2);
    return inside.mid(inside.lastIndexOf(QLatin1Char(' ')) + 1);
}

} // namespace

QCoro::Task<std::optional<QString>> ProxyChannelBackup::merge(QString logPath)
{
    return _channel.mergeAccessLogToBackup(std::move(logPath));
}

QCoro::Task<> ProxyChannelBackup::clear(QString logPath)
{
    return _channel.clearBackupAccessLog(std::move(logPath));
}

qint64 WindowsLogHandler::LogStats::blockCount() const
{
    return sum(blocked);
}

qint64 WindowsLogHandler::LogStats::directCount() const
{
    return sum(direct);
}

QCoro::Task<> WindowsLogHandler::handleUpload(QString logPath, Json info, QString url, AccessLogBackup *backup)
{
    // One report at a time: a report's clear must never reach lines that
    // another report merged but has not yet posted.
    static vrel::async::SerialQueue reports;
    const std::function<QCoro::Task<>()> job = [logPath, info, url, backup] {
        return _handleUploadNow(logPath, info, url, backup);
    };
    co_await reports.run(job);
}

QCoro::Task<> WindowsLogHandler::_handleUploadNow(QString logPath, Json info, QString url, AccessLogBackup *backup)
{
    if (backup == nullptr)
        co_return;
    AccessLogBackup &store = *backup;
    vrel::async::Clock &clock = vrel::async::Clock::instance();
    const qint64 started = clock.monotonicMs();

    const std::optional<QString> backupPath = co_await store.merge(logPath);
    if (!backupPath || backupPath->isEmpty() || !QFileInfo::exists(*backupPath)) {
        Log::i(kAccessLogTag + QStringLiteral("handleUpload: 没有日志需要处理"));
        co_return;
    }
    QString readError;
    const std::optional<QStringList> lines = readLines(*backupPath, &readError);
    if (!lines) {
        Log::e(kAccessLogTag + QStringLiteral("handleUpload: 备份日志读取失败: ") + readError);
        co_return;
    }
    if (lines->isEmpty()) {
        Log::i(kAccessLogTag + QStringLiteral("handleUpload: 备份日志为空"));
        co_return;
    }
    Log::i(kAccessLogTag + QStringLiteral("handleUpload: 总日志数=") + QString::number(lines->size()) +
           QStringLiteral("条, backupPath=") + *backupPath);

    const LogStats stats = _processLogLines(*lines);
    if (stats.startTime && stats.endTime)
        Log::i(kAccessLogTag + QStringLiteral("handleUpload: 加速日志时间计算总和=") +
               _formatSecondsToTime(*stats.endTime - *stats.startTime) + QStringLiteral(", 开始时间=") +
               QString::number(*stats.startTime) + QStringLiteral(", 结束时间=") + QString::number(*stats.endTime));
    Log::i(kAccessLogTag + QStringLiteral("handleUpload: block=") + QString::number(stats.blockCount()) +
           QStringLiteral("条, direct=") + QString::number(stats.directCount()) + QStringLiteral("条"));
    _logGroupStatistics(QStringLiteral("block"), stats.blocked);
    _logGroupStatistics(QStringLiteral("direct"), stats.direct);

    if (stats.blockCount() == 0 && stats.directCount() == 0) {
        // Lines of other outbounds only: they never count, so they go.
        Log::i(kAccessLogTag + QStringLiteral("handleUpload: 日志过滤汇总后为空，无需上传"));
        co_await store.clear(logPath);
        co_return;
    }

    const Json body = _buildReportData(stats, info);
    Log::i(kAccessLogTag + QStringLiteral("handleUpload: 上报数据=") + vrel::json::dump(body));
    const bool uploaded = co_await _upload(url, body);
    Log::i(kAccessLogTag + QStringLiteral("handleUpload: 日志操作共耗时=") +
           QString::number(clock.monotonicMs() - started) + QStringLiteral("ms"));
    if (!uploaded) {
        Log::e(kAccessLogTag + QStringLiteral("handleUpload: 上传失败"));
        co_return;
    }
    co_await store.clear(logPath);
    Log::i(kAccessLogTag + QStringLiteral("handleUpload: 上传成功"));
}

WindowsLogHandler::LogStats WindowsLogHandler::_processLogLines(const QStringList &lines)
{
    static const QRegularExpression timestamp(QStringLiteral(R"((\d{4}[/-]\d{2}[/-]\d{2}\s+\d{2}:\d{2}:\d{2}))"));
    static const QRegularExpression accepted(QStringLiteral(R"(accepted\s+(.+?)\s+\[)"));
    LogStats stats;
    std::optional<QString> first;
    std::optional<QString> last;
    for (const QString &line : lines) {
        const QRegularExpressionMatch stamp = timestamp.match(line);
        if (stamp.hasMatch()) {
            if (!first)
                first = stamp.captured(1);
            last = stamp.captured(1);
        }
    }
    if (first) {
        stats.startTime = _parseTimestamp(*first);
        stats.endTime = _parseTimestamp(*last);
    }
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = accepted.match(line);
        if (!match.hasMatch())
            continue;
        const QString outbound = outboundOf(line);
        GroupCounts *group = nullptr;
        if (outbound == QStringLiteral("block"))
            group = &stats.blocked;
        else if (outbound == QStringLiteral("direct"))
            group = &stats.direct;
        if (group == nullptr)
            continue;
        const QString destination = match.captured(1);
        ++(*group)[_extractDomain(destination.isEmpty() ? QStringLiteral("unknown") : destination)];
    }
    return stats;
}

qint64 WindowsLogHandler::_parseTimestamp(const QString &text)
{
    static const QRegularExpression parts(QStringLiteral(R"((\d{4})/(\d{2})/(\d{2})\s+(\d{2}):(\d{2}):(\d{2}))"));
    QString normalised = text;
    normalised.replace(QLatin1Char('-'), QLatin1Char('/'));
    const QRegularExpressionMatch match = parts.match(normalised);
    if (!match.hasMatch())
        return nowSeconds();
    auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDateTime local(QDate(number(1), number(2), number(3)), QTime(number(4), number(5), number(6)),
                          Qt::LocalTime);
    if (!local.isValid()) {
        Log::e(kAccessLogTag + QStringLiteral("_parseTimestamp 解析失败: ") + text);
        return nowSeconds();
    }
    return local.toSecsSinceEpoch();
}

QString WindowsLogHandler::_extractDomain(const QString &destination)
{
    QString domain = destination;
    if (domain.startsWith(QStringLiteral("http://")))
        domain = QStringLiteral("http:") + domain.mid(7);
    else if (domain.startsWith(QStringLiteral("https://")))
        domain = QStringLiteral("https:") + domain.mid(8);
    if (domain.startsWith(QStringLiteral("//")))
        domain = QStringLiteral("https:") + domain.mid(2);
    const qsizetype slash = domain.indexOf(QLatin1Char('/'));
    if (slash >= 1)
        domain.truncate(slash);
    return domain;
}

WindowsLogHandler::Json WindowsLogHandler::_buildReportData(const LogStats &stats, const Json &info)
{
    Json body = info.is_object() ? info : Json::object();
    const qint64 now = nowSeconds();
    body["startTime"] = stats.startTime.value_or(now);
    body["endTime"] = stats.endTime.value_or(now);
    body["blockList"] = vrel::json::fromQString(_formatDomainList(stats.blocked));
    body["directList"] = vrel::json::fromQString(_formatDomainList(stats.direct));
    return body;
}

QString WindowsLogHandler::_formatDomainList(const GroupCounts &counts)
{
    Json list = Json::array();
    for (const auto &[domain, count] : counts)
        list.push_back(Json{{"domain", vrel::json::fromQString(domain)}, {"count", count}});
    return vrel::json::dump(list);
}

QString WindowsLogHandler::_formatSecondsToTime(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    if (hours >= 1)
        return QString::number(hours) + QStringLiteral("小时") + QString::number(minutes) + QStringLiteral("分钟") +
               QString::number(rest) + QStringLiteral("秒");
    if (minutes >= 1)
        return QString::number(minutes) + QStringLiteral("分钟") + QString::number(rest) + QStringLiteral("秒");
    return QString::number(rest) + QStringLiteral("秒");
}

QCoro::Task<bool> WindowsLogHandler::_upload(QString url, Json body)
{
    const QString timestamp = QString::number(vrel::async::Clock::instance().epochMicros());
    Log::i(kAccessLogTag + QStringLiteral("_upload: 上报请求, url=") + url + QStringLiteral(", timestamp=") +
           timestamp);
    // The report leaves the encrypted envelope: https only.
    const QUrl address(url, QUrl::StrictMode);
    if (!address.isValid() || address.scheme() != QStringLiteral("https")) {
        Log::e(kAccessLogTag + QStringLiteral("_upload 异常: 上报地址不是 https: ") + url);
        co_return false;
    }
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"timestamp", timestamp.toLatin1()},
                       {"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"Connection", "close"}};
    request.body = std::move(body);
    std::shared_ptr<HttpClient> client = HttpClient::create(HttpLimits{kUploadLimit, kUploadLimit, kUploadLimit});
    HttpOutcome outcome = co_await client->send(std::move(request));

    const HttpResponse *response = std::get_if<HttpResponse>(&outcome);
    if (response == nullptr) {
        const HttpFailure &failure = std::get<HttpFailure>(outcome);
        if (!failure.response) {
            Log::e(kAccessLogTag + QStringLiteral("_upload 异常: ") + failure.toString());
            co_return false;
        }
        response = &*failure.response;
    }
    const int status = response->statusCode > 0 ? response->statusCode : -1;
    Log::i(kAccessLogTag + QStringLiteral("_upload: 响应码=") + QString::number(status) + QStringLiteral(", data=") +
           QString::fromUtf8(response->rawBody));
    qint64 code = -2;
    if (const std::optional<Json> answer = vrel::json::parse(response->rawBody); answer && answer->is_object())
        code = vrel::json::readInt(*answer, "code").valueOr(-2);
    co_return status >= 200 && status <= 299 && code == 0;
}

void WindowsLogHandler::_logGroupStatistics(const QString &group, const GroupCounts &counts)
{
    const QString tag = QStringLiteral("[WindowsLogHandler] logGroupStatistics: ");
    Log::network(tag + group + QStringLiteral("ListSize=") + QString::number(sum(counts)));
    if (counts.empty())
        return;
    Log::network(tag + QStringLiteral("===================") + group + QStringLiteral("分组统计===================="));
    for (const auto &[target, count] : counts)
        Log::network(tag + QStringLiteral("目标地址 ") + target + QStringLiteral(" / ") + QString::number(count) +
                     QStringLiteral(" 条记录"));
    Log::network(tag + QStringLiteral("===================") + group + QStringLiteral("分组结束===================="));
}
