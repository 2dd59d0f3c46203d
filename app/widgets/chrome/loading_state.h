#pragma once

// LoadingState: the state a page's content is in, with the picture name and
// the message each state carries.

#include <QObject>
#include <QQmlEngine>
#include <QString>

class LoadingStates : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(LoadingState)
    QML_UNCREATABLE("An enumeration")

public:
    enum Value : int { none, loading, failed, success, noData, noNetWork };
    Q_ENUM(Value)
};

using LoadingState = LoadingStates::Value;

// "LoadingState.none", "LoadingState.loading", ...
QString toString(LoadingState state);
QString pictureName(LoadingState state);
QString message(LoadingState state);

// The same for QML.
class LoadingStateInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString pictureName(int state) const { return ::pictureName(static_cast<LoadingState>(state)); }
    Q_INVOKABLE QString message(int state) const { return ::message(static_cast<LoadingState>(state)); }
    Q_INVOKABLE bool isLoading(int state) const { return state == LoadingState::loading; }
    Q_INVOKABLE bool isSuccess(int state) const { return state == LoadingState::success; }
    // failed, noNetWork and noData: the states with a retry.
    Q_INVOKABLE bool isFailure(int state) const
    {
        return state == LoadingState::failed || state == LoadingState::noNetWork || state == LoadingState::noData;
    }
};
