#pragma once

// AsyncAction: an asynchronous callback a controller hands to a page element
// (a back guard, a retry). The element's C++ side awaits it; QML can only
// start it (trigger) or pass it on.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QVariant>

#include <functional>

class AsyncAction : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by controllers")

public:
    using Run = std::function<QCoro::Task<QVariant>()>;

    explicit AsyncAction(Run run, QObject *parent = nullptr);
    static AsyncAction *fromBool(std::function<QCoro::Task<bool>()> run, QObject *parent = nullptr);
    static AsyncAction *fromVoid(std::function<QCoro::Task<>()> run, QObject *parent = nullptr);

    // Runs the callback; its exception passes on to the awaiting caller.
    QCoro::Task<QVariant> run();
    // Starts it without waiting; a failure is logged.
    Q_INVOKABLE void trigger();

private:
    Run _run;
};
