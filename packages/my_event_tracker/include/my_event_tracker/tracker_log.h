#pragma once

// The tracker's log functions. Error lines ("<tag>: <text>") go to the
// platform's developer log through MYLog; informational traces are not written.

#include <QString>

void toLog(const QString &tag, const QString &text);
void toLogError(const QString &tag, const QString &text);
