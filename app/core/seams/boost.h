#pragma once

// The boost and its lines, as the parts that do not run them use them.
//  - BoostControl: the client's boost (the boost session): whether it is
//    connected or starting, its stop, and connectedChanged on every change of the
//    connected flag. `showEvaluation` lets the home screen's rating prompt
//    follow a stop that completed. Registered but finding none: the boost is
//    not there (yet). Not registered: the library has no boost to watch or
//    stop.
//  - BoostEngine: the boost engine's own stop, for ending the client. None:
//    nothing to stop.
//  - PowerButton: the way into the boost for a connect the user asks for
//    (the power button, a failure prompt's retry, a line switch): the gates
//    before a connect, then the connect. The composition root's BoostEntry,
//    there with or without a home screen. None: the boost connects without
//    the gates.
//  - LineCatalogue: the boost lines: whether the list is due for a refresh,
//    the refresh of the lines the user may use now (kept by the boost), and
//    the selected line of the report maps. None: no refresh, and no line in
//    the report maps.
//  - NodeProbes: background node probing: the cold-start mark, and the
//    scheduling of the process's round from a loaded start-up configuration
//    (not awaited). None: nothing to mark, no probing.
//  - GeoFiles: the geo rule files: the check of the local copy against the
//    cached list, and the update to a new start-up configuration's list. None:
//    neither runs.
//  - AccessLogReport: the proxy core's access-log report. None: not run.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

struct StartupConfigModel;

class BoostControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isConnected() const = 0;
    // A connect has started and not come up yet.
    virtual bool isStarting() const { return false; }
    virtual QCoro::Task<> disconnectVpn(bool showEvaluation) = 0;

signals:
    void connectedChanged(bool connected);
};

class BoostEngine {
public:
    virtual ~BoostEngine() = default;
    virtual QCoro::Task<> disconnectVpn() = 0;
};

class PowerButton {
public:
    virtual ~PowerButton() = default;
    virtual QCoro::Task<> handleConnect() = 0;
};

// A node as the report maps name it.
struct ReportNode {
    QString address;
    QString port;
};

class LineCatalogue {
public:
    virtual ~LineCatalogue() = default;
    virtual bool shouldUpdateRouteList() const = 0;
    virtual QCoro::Task<> updateLineList() = 0;
    virtual std::optional<ReportNode> selectedLine() const = 0;
};

class NodeProbes {
public:
    virtual ~NodeProbes() = default;
    virtual void markColdStart() = 0;
    virtual void schedule(const StartupConfigModel &config) = 0;
};

class GeoFiles {
public:
    virtual ~GeoFiles() = default;
    virtual QCoro::Task<> checkAndUpdateGeoFilesWithCache() = 0;
    // Started with the list of a new start-up configuration, not awaited.
    virtual void updateGeoFiles(const nlohmann::ordered_json &siteDataList) = 0;
};

class AccessLogReport {
public:
    virtual ~AccessLogReport() = default;
    virtual QCoro::Task<> checkXrayAccessLogUpload() = 0;
};
