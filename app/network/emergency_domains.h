#pragma once

// The remote emergency list of service domains: its text form and its fetch.
//
// Text: optionally a byte-order mark and surrounding white space; then a JSON
// array, or the base64 form of one (white space anywhere in it ignored; the
// decoded text may again start with a byte-order mark). Each element is an
// object with the texts `api` and `h5`. Elements of another shape are skipped
// with a log line, and so are groups whose origins are not plain https
// origins (ServiceDomainGroup::isUsable); a group whose `api` repeats an
// earlier group's is dropped; the rest keep their order.
//
// Fetch: GET of the list location with its query replaced by v=<ms since the
// epoch>, Cache-Control: no-cache, redirects not followed, the whole exchange
// limited to 6 s.

#include "network/service_domain_group.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <vector>

// What the emergency list gave: the first healthy group, if any, and the
// diagnostics a diagnosis record carries under "cdn".
struct EmergencyListResult {
    bool allCandidatesFailed = false;
    nlohmann::ordered_json diagnostics = nlohmann::ordered_json::object();
    std::optional<ServiceDomainGroup> group;
};

// A list that cannot be read; what() is the text the log shows.
class EmergencyListError : public std::runtime_error {
public:
    explicit EmergencyListError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

class EmergencyDomains {
public:
    static constexpr std::chrono::milliseconds kFetchLimit{6000};

    // The groups of a list text; throws EmergencyListError for a text that is
    // neither a JSON array nor the base64 form of one.
    static std::vector<ServiceDomainGroup> parse(const QString &text);

    // The list location with its query replaced by v=`epochMs`.
    static QUrl fetchUrl(const QString &location, qint64 epochMs);

    // The list's text; throws EmergencyListError for an answer without a usable
    // text and for a failed exchange (time-out included).
    static QCoro::Task<QString> fetch(QString location, qint64 epochMs);
};
