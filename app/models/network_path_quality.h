#pragma once

// The ratings of the network path diagnosis: the quality of one target, the
// one piece of advice of a run, and the state of one stage of a run.

#include <QString>

enum class NetworkPathQuality { normal, elevated, high, unreachable, incomplete };

enum class NetworkPathAdvice { networkNormal, routeIssue, baselineIssue, detectionIncomplete };

enum class NetworkPathStageStatus { waiting, detecting, complete, partial, failed };

// The enumerator's name ("normal", "routeIssue", "detecting", ...).
QString toString(NetworkPathQuality quality);
QString toString(NetworkPathAdvice advice);
QString toString(NetworkPathStageStatus status);

// complete, partial or failed.
inline bool isFinished(NetworkPathStageStatus status)
{
    return status == NetworkPathStageStatus::complete || status == NetworkPathStageStatus::partial ||
           status == NetworkPathStageStatus::failed;
}
