#pragma once

// A task started without anyone waiting for it: a failure becomes one error
// line, "<context><the failure>".

#include <QCoroTask>
#include <QString>

void startDetachedLogged(QCoro::Task<> task, const QString &context);

// A task with a result nobody reads: the result is dropped.
template<typename T>
void startDetachedLogged(QCoro::Task<T> task, const QString &context)
{
    startDetachedLogged([](QCoro::Task<T> valued) -> QCoro::Task<> { co_await std::move(valued); }(std::move(task)),
                        context);
}
