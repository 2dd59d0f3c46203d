#pragma once

// TestPageController ("/test"): the hidden debug page's values and switches.
//  - On creation (_loadSource) the three stored switches are read at once
//    (`current_environment`, `record_log`, `is_black_list`, the last one on
//    by default); the public parameters and the build channel follow once
//    read ("{}" and "" until then).
//  - Each switch stores its new value, keeps it and toasts; the base URL
//    dialog belongs to the page: the controller asks for it
//    (baseUrlDialogOpen) and the page answers through finishBaseUrlDialog.
//  - The node timing probes the configured nodes in batches of 50, all of a
//    batch at once, and sums up each node's echoes; one run at a time. A run
//    that ends after the page closed changes nothing and toasts nothing.
//  - The live values (base URL, log count, version, configuration) are read
//    on every redraw (changed()).
// Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/logs/log_file_manager.h"
#include "pages/developer_tools/developer_tools_sources.h"
#include "vrel_async/completion.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ServiceDomains;
namespace ketra_owner {
class SharedPreferencesManager;
} // namespace ketra_owner

class TestPageController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the debug page's route")
    Q_PROPERTY(bool environmentFlag READ environmentFlag NOTIFY changed)
    Q_PROPERTY(bool logSwitch READ logSwitch NOTIFY changed)
    Q_PROPERTY(bool blackListFlag READ blackListFlag NOTIFY changed)
    Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl NOTIFY changed)
    Q_PROPERTY(QString logCountText READ logCountText NOTIFY changed)
    Q_PROPERTY(QString channel READ channel NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString publicParameters READ publicParameters NOTIFY changed)
    Q_PROPERTY(QString coreConfig READ coreConfig NOTIFY changed)
    Q_PROPERTY(bool hasCoreConfig READ hasCoreConfig NOTIFY changed)
    Q_PROPERTY(bool nodeProbeRunning READ nodeProbeRunning NOTIFY changed)
    Q_PROPERTY(QString nodeProbeSummary READ nodeProbeSummary NOTIFY changed)
    Q_PROPERTY(QString officialProbeSummary READ officialProbeSummary NOTIFY changed)
    Q_PROPERTY(bool baseUrlDialogOpen READ baseUrlDialogOpen NOTIFY baseUrlDialogChanged)
    Q_PROPERTY(QString baseUrlDialogText READ baseUrlDialogText NOTIFY baseUrlDialogChanged)
    Q_PROPERTY(LogShareHost *shareHost READ shareHost CONSTANT)

public:
    using Samples = DeveloperToolsSources::Samples;
    using ProbeResults = std::map<QString, Samples>;

    static constexpr int kBatchSize = 50;
    static inline const QString kEnvironmentKey = QStringLiteral("current_environment");
    static inline const QString kCustomBaseUrlKey = QStringLiteral("custom_base_url");
    static inline const QString kRecordLogKey = QStringLiteral("record_log");
    static inline const QString kBlackListKey = QStringLiteral("is_black_list");
    static inline const QString kNotRun = QStringLiteral("未执行");
    static inline const QString kBridgeTestTitle = QStringLiteral("JS Bridge 测试");
    static inline const QString kBridgeTestPage = QStringLiteral("assets/html/vrel_js_bridge_test.html");

    // What the page works with, any of it may be missing: the developer
    // tools' sources and the service's origins (the rows they feed stay
    // empty), the request inspector's storage and the log sharing.
    struct Parts {
        DeveloperToolsSources *sources = nullptr;
        ServiceDomains *domains = nullptr;
        // The request inspector's storage, whose settings opening it reads.
        ketra_owner::SharedPreferencesManager *inspector = nullptr;
        // Where the logs are shared; none: their paths go to the clipboard.
        ShareService *share = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit TestPageController(Parts parts, QObject *parent = nullptr);
    ~TestPageController() override;

    void onInit() override;
    void onClose() override;

    bool environmentFlag() const { return _environment; }
    bool logSwitch() const { return _recordLog; }
    bool blackListFlag() const { return _blackList; }
    QString apiBaseUrl() const;
    QString logCountText() const;
    QString channel() const { return _channel; }
    QString versionText() const;
    QString publicParameters() const { return _publicParameters; }
    QString coreConfig() const;
    bool hasCoreConfig() const;
    bool nodeProbeRunning() const { return _probeRunning; }
    QString nodeProbeSummary() const { return _probeSummary; }
    QString officialProbeSummary() const;
    bool baseUrlDialogOpen() const { return static_cast<bool>(_baseUrlDialog); }
    QString baseUrlDialogText() const { return _baseUrlDialogText; }
    LogShareHost *shareHost() const { return _shareHost; }

    QCoro::Task<> _loadSource();
    QCoro::Task<> _configureBaseUrl();
    QCoro::Task<> _testLocalNodeProbe();
    // The stored custom base URL, else the active API base URL.
    QString _initialBaseUrl() const;

    // A plain http or https origin with optional trailing "/", trimmed and
    // without them; none for anything else (also for an empty text).
    static std::optional<QString> _normalizeBaseUrl(const QString &text);
    // One line per node of `nodes`, in their order.
    static QString _buildNodeProbeSummary(const QStringList &nodes, const ProbeResults &results);
    // A JSON object re-encoded with an indent of two spaces; any other text
    // unchanged.
    static QString _formatJson(const QString &text);
    // _formatJson for the page.
    Q_INVOKABLE QString formatValue(const QString &text) const { return _formatJson(text); }
    // The node timing's addresses.
    QStringList nodeList() const;

    Q_INVOKABLE void setEnvironment(bool on);
    Q_INVOKABLE void setRecordLog(bool on);
    Q_INVOKABLE void setBlackList(bool on);
    Q_INVOKABLE void configureBaseUrl();
    // The base URL dialog closed: "保存" with the field's text, or "取消".
    Q_INVOKABLE void finishBaseUrlDialog(bool saved, const QString &text);
    Q_INVOKABLE void openInspector();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void openBridgeTest();
    Q_INVOKABLE void openNetworkDiagnosis();
    Q_INVOKABLE void openRateLimitChart();
    Q_INVOKABLE void startNodeProbe();
    Q_INVOKABLE void shareLogs();
    // Copies `value` to the clipboard and toasts "复制成功".
    Q_INVOKABLE void copyValue(const QString &value);
    // The in-memory log history: maps {title, message}, oldest first.
    Q_INVOKABLE QVariantList logEntries() const;

signals:
    void changed();
    void baseUrlDialogChanged();

private:
    Parts _parts;

    QCoro::Task<std::optional<QString>> _showBaseUrlDialog(QString initial);
    QCoro::Task<> _storeSwitch(QString key, bool value, QString toast);

    bool _environment = false;
    bool _recordLog = false;
    bool _blackList = true;
    QString _channel;
    QString _publicParameters = QStringLiteral("{}");
    bool _probeRunning = false;
    QString _probeSummary = kNotRun;
    std::shared_ptr<vrel::async::Completion<std::optional<QString>>> _baseUrlDialog;
    QString _baseUrlDialogText;
    LogShareHost *_shareHost;
    bool _closed = false;
};
