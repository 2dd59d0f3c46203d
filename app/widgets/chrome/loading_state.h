#pragma once

// LoadingState: the state a page's content is in, with the picture name and
// the message each state carries.

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace LoadingStates {
Q_NAMESPACE
QML_NAMED_ELEMENT(LoadingState)

enum Value : int { none, loading, failed, success, noData, noNetWork };
Q_ENUM_NS(Value)

} // namespace LoadingStates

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
};
