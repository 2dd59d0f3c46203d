#pragma once

// What the boost's session and the home screen's controllers share: their log
// tag, a detached task whose failure is a log line, and the values their usage
// events and once-a-day checks carry.

#include "core/pair.h"

#include <QCoroTask>
#include <QString>

#include <nlohmann/json.hpp>

namespace boost_log {

// The tag of their log lines (the home screen's, as it always was).
QString tag();
// The tag of the engine's log lines, and of the watchdogs', which were the
// engine's.
QString engineTag();

// Runs `task` on its own; a failure is an error line: `what` and the reason.
void runDetached(QCoro::Task<> task, const QString &what);

// Today's local date, "yyyy-MM-dd", on the library's clock.
QString today();

// A failure's reason as usage events carry it.
nlohmann::ordered_json reason(const Pair<int, QString> &why);

} // namespace boost_log
