#pragma once

// Masking of credentials in log lines: every log line that carries a login
// token, a salt, a verification code or a proxy-core credential shows it only
// through these helpers. A text of nine characters or more keeps its first
// four and last four characters around "****"; anything shorter, and any value
// that is not a text, is "****" alone.

#include <QString>

#include <nlohmann/json.hpp>

namespace vrel {

QString maskSecret(const QString &secret);
QString maskSecret(const nlohmann::ordered_json &value);

} // namespace vrel
