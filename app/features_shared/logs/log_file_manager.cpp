/*
 * Shares the Xray access and error logs and a snapshot of the console log. LogShareHost serves as
 * the view-side bridge that shows messages and offers a choice sheet. shareLogFiles checks which
 * log files exist: with none it shows a message, with one it shares that file directly, and with
 * two it opens a three-entry sheet through choose(), whose index picks the console log, the access
 * log or the error log. Sharing goes through a ShareService when one is given, else the paths are
 * copied to the clipboard. The console log is first written to a new timestamped file.
 */
#include "features_shared/logs/log_file_manager.h"

#include "common/share/share_service.h"
#include "utils/log.h"
#include "vpn/log_path_manager.h"
#include "vrel_async/clock.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVariantMap>

#include <stdexcept>

using vrel::async::Clock;
using vrel::async::Completion;

namespace {

const QString kTag = QStringLiteral("[LogFileManager] ");

QVariantMap entry(const QString &title, const QString &subtitle, const QString &icon)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle}, {QStringLiteral("icon"), icon}};
}

QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

LogShareHost::LogShareHost(QObject *parent) : QObject(parent) {}

LogShareHost::~LogShareHost()
{
    // A pending choice is completed empty, so whoever awaits it is not left waiting.
    if (auto choice = std::move(_choice))
        choice->complete(std::nullopt);
}

void LogShareHost::showMessage(const QString &text)
{
    // Once the host is closed, messages are dropped.
    if (_closed)
        return;
    _messages << text;
    emit messageShown(text);
}

QCoro::Task<std::optional<int>> LogShareHost::choose(QVariantList entries)
{
    // A new request completes any earlier pending one with no choice, so only one sheet waits at a
    // time.
    if (auto earlier = std::move(_choice))
        earlier->complete(std::nullopt);
    // Checked after releasing the earlier choice, so a closed host still releases it.
    if (_closed)
        co_return std::nullopt;
    auto choice = Completion<std::optional<int>>::create();
    _choice = choice;
    _entries = std::move(entries);
    emit sheetChanged();
    const std::optional<int> chosen = co_await choice->wait();
    co_return chosen;
}

void LogShareHost::close()
{
    _closed = true;
    // -1 is out of range, so any pending choice completes empty.
    finishChoice(-1);
}

void LogShareHost::finishChoice(int index)
{
    // Taking the completion first makes a second finishChoice for the same sheet do nothing.
    auto choice = std::move(_choice);
    if (!choice)
        return;
    emit sheetChanged();
    // An index outside the entries, e.g. 3 with three entries, counts as no choice.
    choice->complete(index >= 0 && index < _entries.size() ? std::optional<int>(index) : std::nullopt);
}

QCoro::Task<> LogFileManager::shareLogFiles(ShareService *share, QPointer<LogShareHost> context)
{
    try {
        const std::optional<QString> access = LogPathManager::getXrayAccessLogPath();
        const std::optional<QString> error = LogPathManager::getXrayErrorLogPath();
        // A missing log folder is thrown and reported by the catch below as a failed operation.
        if (!access || !error)
            throw std::runtime_error("the log folder is not available");
        const bool hasAccess = QFileInfo(*access).isFile();
        const bool hasError = QFileInfo(*error).isFile();
        if (!hasAccess && !hasError) {
            if (context)
                context->showMessage(QStringLiteral("没有找到日志文件"));
            co_return;
        }
        // Exactly one file exists, so it is shared without asking.
        if (hasAccess != hasError) {
            const QString file = hasAccess ? *access : *error;
            co_await _shareSingleFile(share, context, file, fileName(file));
            co_return;
        }
        // Without a host no sheet can be shown, so two files and no host share nothing.
        if (!context)
            co_return;
        const QVariantList entries{
            entry(QStringLiteral("log"), QStringLiteral("控制台日志"), QStringLiteral("document")),
            entry(fileName(*access), QStringLiteral("访问日志"), QStringLiteral("document")),
            entry(fileName(*error), QStringLiteral("错误日志"), QStringLiteral("error"))};
        const std::optional<int> chosen = co_await context->choose(entries);
        // The host may have been destroyed or closed while the sheet was open.
        if (!chosen || context.isNull() || context->closed())
            co_return;
        if (*chosen == 0) {
            // Shared detached. Its errors are only logged and never shown on the host.
            vrel::async::startDetached(shareConsoleLog(share), [](std::exception_ptr e) {
                Log::e(kTag + QStringLiteral("控制台日志分享失败: ") + vrel::async::describeError(e));
            });
            co_return;
        }
        // Entry 1 is the access log and entry 2 the error log, matching the order of the entries
        // above.
        const QString file = *chosen == 1 ? *access : *error;
        co_await _shareSingleFile(share, context, file, fileName(file));
    } catch (...) {
        const QString reason = vrel::async::describeError(std::current_exception());
        Log::e(kTag + QStringLiteral("操作失败：") + reason);
        if (context)
            context->showMessage(QStringLiteral("操作失败：") + reason);
    }
}

QCoro::Task<> LogFileManager::_shareSingleFile(ShareService *share, QPointer<LogShareHost> context, QString file,
                                               QString name)
{
    try {
        const QStringList files{file};
        const QString subject = kSubjectPrefix + name;
        // The boolean result is ignored. Only a thrown error is reported.
        co_await shareFiles(share, files, subject);
    } catch (...) {
        const QString reason = vrel::async::describeError(std::current_exception());
        Log::e(kTag + QStringLiteral("分享失败：") + reason);
        if (context)
            context->showMessage(QStringLiteral("分享失败：") + reason);
    }
}

QCoro::Task<bool> LogFileManager::shareFiles(ShareService *share, QStringList paths, QString subject)
{
    if (share != nullptr) {
        const bool shared = co_await share->shareFiles(std::move(paths), std::move(subject));
        co_return shared;
    }
    if (QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
    // The clipboard fallback reports success even when no clipboard is available.
    co_return true;
}

QCoro::Task<> LogFileManager::shareConsoleLog(ShareService *share)
{
    const QString text = consoleLogText();
    const qint64 micros = Clock::instance().epochMicros();
    // Milliseconds give the date and time, and the remainder of micros modulo one million gives
    // the sub-second part. For example, 5,000,123,456 µs gives 123456.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    const std::optional<QString> path = getConsoleLogPath(timeText(now, static_cast<int>(micros % 1000000)));
    if (!path) {
        Log::e(kTag + QStringLiteral("日志目录不可用"));
        co_return;
    }
    try {
        writeNewFile(*path, text);
        const QStringList files{*path};
        co_await shareFiles(share, files, QString());
    } catch (...) {
        Log::e(kTag + QStringLiteral("控制台日志分享失败: ") + vrel::async::describeError(std::current_exception()));
    }
}

QString LogFileManager::consoleLogText()
{
    QString text;
    // Each history entry becomes two lines: the level with a millisecond time, then the message.
    for (const LogHistory::Entry &e : Log::history().entries())
        text += e.level + QLatin1Char(' ') + e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                QLatin1Char('\n') + e.message + QLatin1Char('\n');
    return text;
}

QString LogFileManager::timeText(const QDateTime &time, int micros)
{
    // Microseconds are clamped to 0..999999 and zero-padded to six digits, so 42 becomes "000042".
    return time.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss_")) +
           QStringLiteral("%1").arg(qBound(0, micros, 999999), 6, 10, QLatin1Char('0'));
}

std::optional<QString> LogFileManager::getConsoleLogPath(const QString &timeText)
{
    const std::optional<QString> dir = LogPathManager::getLogDir();
    if (!dir)
        return std::nullopt;
    // The name is "log-", then the time text, then "-.log".
    return *dir + QStringLiteral("/log-") + timeText + QStringLiteral("-.log");
}

void LogFileManager::writeNewFile(const QString &path, const QString &text)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error("the folder cannot be made");
    QFile file(path);
    // NewOnly makes the open fail when a file of this name already exists, instead of overwriting
    // it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = text.toUtf8();
    // A short write or a failed flush throws with the file's error text.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(file.errorString().toStdString());
}

#include "moc_log_file_manager.cpp"
