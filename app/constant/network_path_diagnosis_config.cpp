/*
 * Maps a destination-region name to its latency limits by exact match against a fixed table. The
 * name is trimmed first, and two alternative spellings are replaced by their table names. An
 * unknown or empty name gets kDefaultThreshold.
 */
#include "constant/network_path_diagnosis_config.h"

#include <utility>

namespace {

struct RegionLimit {
    const char16_t *region;
    NetworkPathLatencyThreshold threshold;
};

// By the line's destination-region name.
constexpr RegionLimit kRegionLimits[] = {
    {u"中国香港", {80.0, 150.0}}, {u"日本", {100.0, 180.0}},     {u"韩国", {100.0, 180.0}},
    {u"新加坡", {120.0, 200.0}},  {u"英国", {350.0, 450.0}},     {u"德国", {350.0, 450.0}},
    {u"印尼", {150.0, 250.0}},    {u"马来西亚", {150.0, 250.0}}, {u"美国", {250.0, 350.0}},
};

constexpr std::pair<const char16_t *, const char16_t *> kAliases[] = {
    {u"香港", u"中国香港"},
    {u"印度尼西亚", u"印尼"},
};

} // namespace

NetworkPathLatencyThreshold NetworkPathDiagnosisConfig::thresholdForRegion(const QString &region)
{
    QString name = region.trimmed();
    // Aliases are resolved once, before the table lookup, so each alias must map to a name that is
    // in kRegionLimits. For example, " 香港 " trims to 香港, becomes 中国香港 and yields 80 / 150 ms.
    for (const auto &[alias, canonical] : kAliases) {
        if (QStringView(name) == QStringView(alias)) {
            name = QString::fromUtf16(canonical);
            break;
        }
    }
    for (const RegionLimit &limit : kRegionLimits) {
        if (QStringView(name) == QStringView(limit.region))
            return limit.threshold;
    }
    // No case folding or partial match is done, so any other spelling falls through to 250 / 400
    // ms.
    return kDefaultThreshold;
}
