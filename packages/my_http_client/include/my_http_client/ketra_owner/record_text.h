#pragma once

// How both copies of the request recorder write a request's headers and
// query parameters into a record: map text, each entry as name, ": " and the
// value, joined by ", " inside braces ("{}" for none). The login token
// (Authorization) and the service's envelope timestamp, from which the body's
// key is made, are recorded as "***".

#include <QString>
#include <QUrl>

#include <utility>
#include <vector>

namespace ketra_owner {

using TextEntries = std::vector<std::pair<QString, QString>>;

QString mapText(const TextEntries &entries);
// The headers with their secrets as "***".
QString headersText(const TextEntries &headers);
// The query parameters of `url`, decoded.
QString queryText(const QUrl &url);

} // namespace ketra_owner
