#pragma once

// A task started without anyone waiting for it: a failure becomes one error
// line, "<context><the failure>".

#include <QCoroTask>
#include <QString>

void startDetachedLogged(QCoro::Task<> task, const QString &context);
