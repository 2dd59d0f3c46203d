/*
 * Edits a proxy configuration JSON, its tunnel text and a log section, then hands the first two
 * back to the previous page. The constructor formats the incoming xrayJson argument. onInit builds
 * the log section from LogPathManager's paths, and while replace-log is on, that section is parsed
 * and written into the configuration's "log" member. submit navigates back with the compacted
 * configuration and the tunnel; close goes back with an empty map. Formatting errors become text
 * that starts with kFormatError; _replaceLog shows its failures as a message on the page.
 */
#include "pages/developer_tools/xray_test_page_controller.h"

#include "common/share/share_service.h"
#include "routes/navigator.h"
#include "utils/log.h"
#include "vpn/log_path_manager.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

const QString kXrayTag = QStringLiteral("[XrayTestPage] ");

// The text as a JSON object; throws std::runtime_error with the reason.
Json parseObject(const QString &text)
{
    Json value;
    try {
        // Parse errors are converted so that callers need to catch std::exception only.
        value = Json::parse(text.toStdString());
    } catch (const Json::exception &e) {
        throw std::runtime_error(e.what());
    }
    // Arrays and scalars are rejected as well.
    if (!value.is_object())
        throw std::runtime_error("the value is not a JSON object");
    return value;
}

QString reasonOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

XrayTestPageController::Parts XrayTestPageController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<ShareService>()};
}

XrayTestPageController::XrayTestPageController(Parts parts, const QVariant &arguments, QObject *parent)
    : QObject(parent), _parts(parts), _shareHost(new LogShareHost(this))
{
    const QVariantMap map = arguments.toMap();
    const QVariant json = map.value(QStringLiteral("xrayJson"));
    // A missing or null argument leaves _config as declared; text that is not a JSON object puts
    // the error text into the field.
    if (json.isValid() && !json.isNull())
        _config = _formatJson(json.toString());
}

void XrayTestPageController::onInit()
{
    // Failures reading the log paths are only logged.
    vrel::async::startDetached(setLogFilePath(), [](std::exception_ptr e) {
        Log::e(kXrayTag + QStringLiteral("日志路径读取失败: ") + vrel::async::describeError(e));
    });
}

void XrayTestPageController::onClose()
{
    _closed = true;
    _shareHost->close();
}

void XrayTestPageController::setConfigText(const QString &text)
{
    if (text == _config)
        return;
    _config = text;
    emit changed();
}

void XrayTestPageController::setTunnelText(const QString &text)
{
    if (text == _tunnel)
        return;
    _tunnel = text;
    emit changed();
}

void XrayTestPageController::setLogConfigText(const QString &text)
{
    if (text == _logConfig)
        return;
    _logConfig = text;
    emit changed();
}

void XrayTestPageController::setReplaceLog(bool on)
{
    // _replaceLog runs even when the flag did not change, so ticking again reapplies the log
    // section; with the flag off it does nothing.
    if (on != _replaceLogFlag) {
        _replaceLogFlag = on;
        emit changed();
    }
    _replaceLog();
}

QString XrayTestPageController::_formatJson(const QString &text)
{
    try {
        return QString::fromStdString(parseObject(text).dump(2));
    } catch (const std::exception &e) {
        // Callers get the error text in place of the value, with no exception.
        return kFormatError + reasonOf(e);
    }
}

QString XrayTestPageController::_compactJson(const QString &text)
{
    try {
        return QString::fromStdString(parseObject(text).dump());
    } catch (const std::exception &e) {
        return kFormatError + reasonOf(e);
    }
}

QString XrayTestPageController::logSection(const QString &accessLog, const QString &errorLog)
{
    // The section always asks for debug level and DNS logging; only the two paths vary.
    const Json section{{"loglevel", "debug"},
                       {"access", accessLog.toStdString()},
                       {"error", errorLog.toStdString()},
                       {"dnsLog", true}};
    return QString::fromStdString(section.dump(2));
}

QCoro::Task<> XrayTestPageController::setLogFilePath()
{
    const std::optional<QString> dir = LogPathManager::getLogDir();
    const std::optional<QString> access = LogPathManager::getXrayAccessLogPath(dir);
    const std::optional<QString> error = LogPathManager::getXrayErrorLogPath(dir);
    // The page may have closed while the paths were read.
    if (_closed)
        co_return;
    // If either path is missing, the log section stays empty, so _replaceLog leaves the
    // configuration alone.
    if (!access || !error) {
        Log::e(kXrayTag + QStringLiteral("日志目录不可用"));
        co_return;
    }
    setLogConfigText(logSection(*access, *error));
}

bool XrayTestPageController::_replaceLog()
{
    // Nothing to do counts as success.
    if (!_replaceLogFlag || _logConfig.isEmpty())
        return true;
    try {
        Json config = parseObject(_config);
        // Any existing "log" member is replaced in place; without one, it is appended last,
        // because ordered_json keeps insertion order.
        config["log"] = parseObject(_logConfig);
        // setConfigText redraws only if the result differs from the current text.
        setConfigText(QString::fromStdString(config.dump(2)));
        return true;
    } catch (const std::exception &e) {
        // On failure the configuration text is left unchanged.
        _shareHost->showMessage(QStringLiteral("JSON 处理失败：") + reasonOf(e));
        return false;
    }
}

std::optional<QVariantMap> XrayTestPageController::_submit()
{
    // An empty configuration is refused with a message, and nothing goes back.
    if (_config.isEmpty()) {
        _shareHost->showMessage(QStringLiteral("请填写完整的配置信息"));
        return std::nullopt;
    }
    // A configuration that is no JSON object goes back as its compact form,
    // the "JSON 格式错误：" text.
    return QVariantMap{{QStringLiteral("xrayJson"), _compactJson(_config)}, {QStringLiteral("xrayTunnel"), _tunnel}};
}

void XrayTestPageController::submit()
{
    // The page navigates back only when _submit produced a result.
    if (const std::optional<QVariantMap> result = _submit())
        navBack(*result);
}

void XrayTestPageController::close()
{
    // An empty map goes back instead of a configuration.
    navBack(QVariantMap());
}

void XrayTestPageController::share()
{
    // Sharing failures are only logged; the share host shows the sharing's messages.
    vrel::async::startDetached(LogFileManager::shareLogFiles(_parts.share, _shareHost), [](std::exception_ptr e) {
        Log::e(kXrayTag + QStringLiteral("日志分享失败: ") + vrel::async::describeError(e));
    });
}

#include "moc_xray_test_page_controller.cpp"
