#pragma once

// NetworkPathPresenter: how the network path diagnosis screen shows a run:
// the label, colour and picture suffix of each quality, the pictures of the
// path diagram's nodes and segment markers, the segments' lines and labels,
// the result cards' icons and figures, and the advice text split around the
// words drawn in green. Pure functions of the controller's values.
//
// The path diagram is one row: node "当前网络", the baseline segment, node
// "公网", the node segment, node "线路". "当前网络" and "公网" follow the
// baseline stage, "线路" the node stage.

#include "models/network_path_quality.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class NetworkPathPresenter {
public:
    static inline const QString kGreen = QStringLiteral("#30D876");
    static inline const QString kAmber = QStringLiteral("#F59E0B");
    static inline const QString kRed = QStringLiteral("#FF4D4F");
    static inline const QString kBlue = QStringLiteral("#388BFD");
    static inline const QString kGrey = QStringLiteral("#42474C");
    // The words of the advice drawn in green.
    static inline const QString kHighlight = QStringLiteral("切换线路");

    // "连接正常", "延迟较高", "延迟过高", "连接异常", "检测未完成".
    static QString label(NetworkPathQuality quality);
    static QString color(NetworkPathQuality quality);
    // "", "m" or "e".
    static QString suffix(NetworkPathQuality quality);

    // A node of the diagram by its letter ("c", "g", "l"), from the stage it
    // follows; `nodeStageDetecting` gives "线路" its "on" start picture.
    static QString nodePicture(const QString &letter, NetworkPathStageStatus status, NetworkPathQuality quality,
                               bool nodeStageDetecting);
    static QString segmentMarker(NetworkPathStageStatus status, NetworkPathQuality quality);
    static QString segmentColor(NetworkPathStageStatus status, NetworkPathQuality quality);
    // None while waiting, "检测中" while detecting, the quality's label after.
    static QString segmentLabel(NetworkPathStageStatus status, NetworkPathQuality quality);
    static QString titleIcon(bool hasCompleteResult);
    // By the card's letter ("c" baseline, "l" node).
    static QString cardIcon(const QString &letter, NetworkPathQuality quality);
    // The value with one decimal, or "--" without one.
    static QString figure(std::optional<double> value);

    // The five parts of the diagram, in order: maps {kind: "node"|"segment",
    // name, picture} for nodes; {kind, color, marker, label, labelColor,
    // detecting} for segments.
    static QVariantList diagram(NetworkPathStageStatus baselineStatus, NetworkPathQuality baselineQuality,
                                NetworkPathStageStatus nodeStatus, NetworkPathQuality nodeQuality);
    // The advice text in runs {text, highlight}, every "切换线路" a run of its
    // own with highlight true.
    static QVariantList adviceRuns(const QString &advice);
};
