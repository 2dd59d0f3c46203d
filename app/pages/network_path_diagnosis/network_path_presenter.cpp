/*
 * Turns the diagnosis stages' statuses and qualities into the strings and maps the QML screen
 * draws. label, color and suffix are the base mappings of a quality. The picture, segment and card
 * helpers build on suffix and color, so they share their switch cases. diagram assembles the
 * five-part row from these helpers, and adviceRuns splits advice text around kHighlight. Nothing
 * is stored: every result depends only on the arguments and the class constants.
 */
#include "pages/network_path_diagnosis/network_path_presenter.h"

QString NetworkPathPresenter::label(NetworkPathQuality quality)
{
    switch (quality) {
    case NetworkPathQuality::normal:
        return QStringLiteral("连接正常");
    case NetworkPathQuality::elevated:
        return QStringLiteral("延迟较高");
    case NetworkPathQuality::high:
        return QStringLiteral("延迟过高");
    case NetworkPathQuality::unreachable:
        return QStringLiteral("连接异常");
    case NetworkPathQuality::incomplete:
        break;
    }
    // incomplete breaks out of the switch to reach this return, and so does any value the switch
    // does not name.
    return QStringLiteral("检测未完成");
}

QString NetworkPathPresenter::color(NetworkPathQuality quality)
{
    switch (quality) {
    case NetworkPathQuality::normal:
        return kGreen;
    case NetworkPathQuality::elevated:
        return kAmber;
    // high, unreachable and incomplete all share red; only normal and elevated get their own
    // colour.
    default:
        return kRed;
    }
}

QString NetworkPathPresenter::suffix(NetworkPathQuality quality)
{
    switch (quality) {
    case NetworkPathQuality::normal:
        return QString();
    case NetworkPathQuality::elevated:
        return QStringLiteral("m");
    // Same grouping as color: high, unreachable and incomplete all give "e". For example,
    // cardIcon("l", elevated) gives "ic_net_res_lm".
    default:
        return QStringLiteral("e");
    }
}

QString NetworkPathPresenter::nodePicture(const QString &letter, NetworkPathStageStatus status,
                                          NetworkPathQuality quality, bool nodeStageDetecting)
{
    // A finished stage always wins over the start pictures. For example, letter "g" with elevated
    // quality gives "ic_net_g_endm", and with normal quality gives "ic_net_g_end".
    if (isFinished(status))
        return QStringLiteral("ic_net_") + letter + QStringLiteral("_end") + suffix(quality);
    // "c" has a single start picture that ignores nodeStageDetecting.
    if (letter == QLatin1String("c"))
        return QStringLiteral("ic_net_c_start");
    // Only "l" can light up, and only while the node stage detects. "g" stays "ic_net_g_start_off"
    // even while its own baseline stage is detecting.
    const bool on = letter == QLatin1String("l") && nodeStageDetecting;
    return QStringLiteral("ic_net_") + letter + QStringLiteral("_start_") +
           (on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString NetworkPathPresenter::segmentMarker(NetworkPathStageStatus status, NetworkPathQuality quality)
{
    if (status == NetworkPathStageStatus::waiting)
        return QStringLiteral("ic_net_start_on");
    if (status == NetworkPathStageStatus::detecting)
        return QStringLiteral("ic_net_start_off");
    // Every status other than waiting and detecting gets the result marker. For example, high
    // quality gives "ic_net_rese".
    return QStringLiteral("ic_net_res") + suffix(quality);
}

QString NetworkPathPresenter::segmentColor(NetworkPathStageStatus status, NetworkPathQuality quality)
{
    if (status == NetworkPathStageStatus::waiting)
        return kGrey;
    if (status == NetworkPathStageStatus::detecting)
        return kBlue;
    // Past waiting and detecting, the segment line takes the quality colour, so a finished
    // incomplete or unreachable stage is drawn red.
    return color(quality);
}

QString NetworkPathPresenter::segmentLabel(NetworkPathStageStatus status, NetworkPathQuality quality)
{
    if (status == NetworkPathStageStatus::waiting)
        return QString();
    if (status == NetworkPathStageStatus::detecting)
        return QStringLiteral("检测中");
    return label(quality);
}

QString NetworkPathPresenter::titleIcon(bool hasCompleteResult)
{
    return hasCompleteResult ? QStringLiteral("ic_net_res") : QStringLiteral("ic_net_rese");
}

QString NetworkPathPresenter::cardIcon(const QString &letter, NetworkPathQuality quality)
{
    return QStringLiteral("ic_net_res_") + letter + suffix(quality);
}

QString NetworkPathPresenter::figure(std::optional<double> value)
{
    if (!value)
        return QStringLiteral("--");
    // Rounds to one decimal, so 23.46 shows as "23.5".
    return QString::number(*value, 'f', 1);
}

QVariantList NetworkPathPresenter::diagram(NetworkPathStageStatus baselineStatus, NetworkPathQuality baselineQuality,
                                           NetworkPathStageStatus nodeStatus, NetworkPathQuality nodeQuality)
{
    // This is worked out once from the node stage and passed to all three nodes, but nodePicture
    // reads it only for "l".
    const bool nodeDetecting = nodeStatus == NetworkPathStageStatus::detecting;
    const auto node = [nodeDetecting](const char *name, const char *letter, NetworkPathStageStatus status,
                                      NetworkPathQuality quality) {
        return QVariantMap{
            {QStringLiteral("kind"), QStringLiteral("node")},
            {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("picture"), nodePicture(QString::fromLatin1(letter), status, quality, nodeDetecting)}};
    };
    // labelColor is blue while waiting or detecting; while waiting, the label itself is empty.
    const auto segment = [](NetworkPathStageStatus status, NetworkPathQuality quality) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("segment")},
                           {QStringLiteral("color"), segmentColor(status, quality)},
                           {QStringLiteral("marker"), segmentMarker(status, quality)},
                           {QStringLiteral("label"), segmentLabel(status, quality)},
                           {QStringLiteral("labelColor"), isFinished(status) ? color(quality) : kBlue},
                           {QStringLiteral("detecting"), status == NetworkPathStageStatus::detecting}};
    };
    // The baseline stage drives the first two nodes and the first segment, and the node stage
    // drives the rest.
    return QVariantList{node("当前网络", "c", baselineStatus, baselineQuality),
                        segment(baselineStatus, baselineQuality), node("公网", "g", baselineStatus, baselineQuality),
                        segment(nodeStatus, nodeQuality), node("线路", "l", nodeStatus, nodeQuality)};
}

QVariantList NetworkPathPresenter::adviceRuns(const QString &advice)
{
    QVariantList runs;
    // Empty pieces are dropped. Advice that starts or ends with the highlight, or repeats it back
    // to back, yields no empty runs, and empty advice yields an empty list.
    const auto add = [&runs](const QString &text, bool highlight) {
        if (!text.isEmpty())
            runs.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("highlight"), highlight}});
    };
    qsizetype from = 0;
    // Each search starts where the last match ended. For example, "请切换线路后重试" gives {"请", false},
    // {"切换线路", true}, {"后重试", false}.
    for (qsizetype at = advice.indexOf(kHighlight); at >= 0; at = advice.indexOf(kHighlight, from)) {
        add(advice.mid(from, at - from), false);
        add(kHighlight, true);
        // Steps past the whole match so the same occurrence is not found again. kHighlight is
        // non-empty, so the loop always advances.
        from = at + kHighlight.size();
    }
    add(advice.mid(from), false);
    return runs;
}
