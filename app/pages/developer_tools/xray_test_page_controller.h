#pragma once

// XrayTestPageController ("/xrayPage"): the proxy-core configuration editor.
//  - Opened with a map whose `xrayJson` is text, the configuration editor
//    starts with its display form; the log section editor gets the log
//    section (loglevel, access and error log paths, dnsLog) once the log
//    paths are known.
//  - Ticking "替换log字段" sets the configuration's "log" member to the log
//    section (in its place, or added last) and re-indents it; unticking
//    changes nothing. A text that is no JSON object: "JSON 处理失败：" + error.
//  - submit: an empty editor: "请填写完整的配置信息" and the page stays; else
//    the page closes with {xrayJson: the compact form, xrayTunnel: the tunnel
//    text}; the compact form of a configuration that is no JSON object is
//    "JSON 格式错误：" + error. close: an empty map. The system back does not
//    leave the page.
// Messages are the page's bottom bars (shareHost). Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/logs/log_file_manager.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <optional>

class XrayTestPageController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the configuration editor's route")
    Q_PROPERTY(QString configText READ configText WRITE setConfigText NOTIFY changed)
    Q_PROPERTY(QString tunnelText READ tunnelText WRITE setTunnelText NOTIFY changed)
    Q_PROPERTY(QString logConfigText READ logConfigText WRITE setLogConfigText NOTIFY changed)
    Q_PROPERTY(bool replaceLog READ replaceLog WRITE setReplaceLog NOTIFY changed)
    Q_PROPERTY(LogShareHost *shareHost READ shareHost CONSTANT)

public:
    static inline const QString kFormatError = QStringLiteral("JSON 格式错误：");

    struct Parts {
        // Where the logs are shared; none: their paths go to the clipboard.
        ShareService *share = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    XrayTestPageController(Parts parts, const QVariant &arguments, QObject *parent = nullptr);

    void onInit() override;
    void onClose() override;

    QString configText() const { return _config; }
    QString tunnelText() const { return _tunnel; }
    QString logConfigText() const { return _logConfig; }
    bool replaceLog() const { return _replaceLogFlag; }
    LogShareHost *shareHost() const { return _shareHost; }

    void setConfigText(const QString &text);
    void setTunnelText(const QString &text);
    void setLogConfigText(const QString &text);
    void setReplaceLog(bool on);

    // A JSON object indented by two spaces; else "JSON 格式错误：" + error.
    static QString _formatJson(const QString &text);
    // A JSON object without white space; else "JSON 格式错误：" + error.
    static QString _compactJson(const QString &text);
    // The log section for the two log paths, indented by two spaces.
    static QString logSection(const QString &accessLog, const QString &errorLog);

    QCoro::Task<> setLogFilePath();
    // The merge; false (with the message) when a text is no JSON object.
    bool _replaceLog();
    // The page's result, or none (with the message) when it stays.
    std::optional<QVariantMap> _submit();

    Q_INVOKABLE void submit();
    Q_INVOKABLE void close();
    Q_INVOKABLE void share();

signals:
    void changed();

private:
    QString _config;
    QString _tunnel;
    QString _logConfig;
    bool _replaceLogFlag = false;
    Parts _parts;
    LogShareHost *_shareHost;
    bool _closed = false;
};
