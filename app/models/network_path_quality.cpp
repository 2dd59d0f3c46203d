/*
 * Turns each of the three rating enums into its enumerator's name, the text used wherever a rating
 * is logged or passed on as a string. Each switch lists every enumerator without a default, and
 * the last one falls out of the switch to the final return, so an out-of-range value also yields
 * that last name.
 */
#include "models/network_path_quality.h"

QString toString(NetworkPathQuality quality)
{
    switch (quality) {
    case NetworkPathQuality::normal:
        return QStringLiteral("normal");
    case NetworkPathQuality::elevated:
        return QStringLiteral("elevated");
    case NetworkPathQuality::high:
        return QStringLiteral("high");
    case NetworkPathQuality::unreachable:
        return QStringLiteral("unreachable");
    case NetworkPathQuality::incomplete:
        // incomplete, and any value outside the enum, both reach the return below.
        break;
    }
    return QStringLiteral("incomplete");
}

QString toString(NetworkPathAdvice advice)
{
    switch (advice) {
    case NetworkPathAdvice::networkNormal:
        return QStringLiteral("networkNormal");
    case NetworkPathAdvice::routeIssue:
        return QStringLiteral("routeIssue");
    case NetworkPathAdvice::baselineIssue:
        return QStringLiteral("baselineIssue");
    case NetworkPathAdvice::detectionIncomplete:
        break;
    }
    return QStringLiteral("detectionIncomplete");
}

QString toString(NetworkPathStageStatus status)
{
    switch (status) {
    case NetworkPathStageStatus::waiting:
        return QStringLiteral("waiting");
    case NetworkPathStageStatus::detecting:
        return QStringLiteral("detecting");
    case NetworkPathStageStatus::complete:
        return QStringLiteral("complete");
    case NetworkPathStageStatus::partial:
        return QStringLiteral("partial");
    case NetworkPathStageStatus::failed:
        break;
    }
    return QStringLiteral("failed");
}
