#pragma once

// ManualNetworkCheckController ("/netCheck", "网络检测"): the client network
// check shown to the user. A check starts when the screen opens; the user may
// start another (one at a time) and copy the readable report of the last one.
// An earlier report stays on screen while a new check runs and above it a
// failed check shows "检测失败：" and its error. A check that ends after the
// screen has closed changes nothing.
//
// What the screen shows is worked out here: the summary (title, paragraph,
// status colour, tags) and the sections, each a map {title, rows, paragraphs}
// whose rows are maps {label, value, color, gap} (color empty: white; gap: a
// small space instead of a row).
//
// Lives as long as its route. Main thread only.

#include "core/dependency_registry.h"
#include "pages/net_check/client_network_diagnostics.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

class ManualNetworkCheckController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the network check route")
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString paragraph READ paragraph NOTIFY changed)
    Q_PROPERTY(QString summaryColor READ summaryColor NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    using Runner = std::function<QCoro::Task<ClientNetworkDiagnosisReport>()>;

    static inline const QString kGreen = QStringLiteral("#30D876");
    static inline const QString kAmber = QStringLiteral("#FDD9A5");
    static inline const QString kRed = QStringLiteral("#D83030");
    static inline const QString kGrey = QStringLiteral("#8495AA");
    static inline const QString kMuted = QStringLiteral("#B8C6E0");

    struct Parts {
        // The check each run makes.
        Runner check;
        // ClientNetworkDiagnostics::run over the client's boost (its state
        // and lines; none: not connected, no lines), the live connection's
        // node (none: no node) and the client's exit checks (none: checks of
        // its own).
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit ManualNetworkCheckController(Parts parts, QObject *parent = nullptr);

    void onClose() override { _closed = true; }

    bool running() const { return _running; }
    bool hasReport() const { return _report.has_value(); }
    const std::optional<ClientNetworkDiagnosisReport> &report() const { return _report; }
    QString errorText() const { return _error.value_or(QString()); }
    QString title() const;
    QString paragraph() const;
    QString summaryColor() const { return _summaryColor(); }
    QStringList tags() const;
    QVariantList sections() const;

    static QString _qualityColor(const QString &quality);
    QString _summaryColor() const;

    // "开始检测": nothing while a check runs.
    Q_INVOKABLE void startCheck();
    QCoro::Task<> _startCheck();
    // "复制报告": nothing without a report.
    Q_INVOKABLE void copyReport();

signals:
    void changed();

private:
    Runner _runner;
    bool _running = false;
    bool _closed = false;
    std::optional<ClientNetworkDiagnosisReport> _report;
    std::optional<QString> _error;
};
