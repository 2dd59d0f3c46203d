#pragma once

// RetryStateController: the decisions of CommonLoadingView.
//
// The shown state is the state frozen at the start of a retry while one runs,
// else the page's state. A retry (only when none runs and a retry callback is
// given) freezes the state, waits for the callback and then until at least
// 300 ms have passed since its start, also when the callback threw; then,
// while the view is still there, the page's current state shows again. The
// callback's exception passes on after that.

#include "widgets/chrome/async_action.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <chrono>
#include <optional>

class RetryStateController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LoadingStates::Value state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(AsyncAction *retry READ retry WRITE setRetry NOTIFY retryChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(LoadingStates::Value shownState READ shownState NOTIFY shownStateChanged)
    Q_PROPERTY(bool loadingShown READ loadingShown NOTIFY shownStateChanged)
    Q_PROPERTY(bool noDataShown READ noDataShown NOTIFY shownStateChanged)
    Q_PROPERTY(bool failureShown READ failureShown NOTIFY shownStateChanged)
    Q_PROPERTY(bool noNetworkShown READ noNetworkShown NOTIFY shownStateChanged)
    Q_PROPERTY(bool retrying READ retrying NOTIFY retryingChanged)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY retryEnabledChanged)
    Q_PROPERTY(QString noDataText READ noDataText NOTIFY nameChanged)
    Q_PROPERTY(QString failedText READ failedText NOTIFY nameChanged)
    Q_PROPERTY(QString noNetWorkText READ noNetWorkText CONSTANT)

public:
    static constexpr std::chrono::milliseconds kMinimumRetry{300};

    explicit RetryStateController(QObject *parent = nullptr);

    LoadingState state() const { return _state; }
    void setState(LoadingState state);
    AsyncAction *retry() const { return _retry; }
    void setRetry(AsyncAction *retry);
    QString name() const { return _name; }
    void setName(const QString &name);

    LoadingState shownState() const { return _frozen.value_or(_state); }
    // Which layer shows (failureShown: failed or no network).
    bool loadingShown() const { return shownState() == LoadingState::loading; }
    bool noDataShown() const { return shownState() == LoadingState::noData; }
    bool failureShown() const { return shownState() == LoadingState::failed || noNetworkShown(); }
    bool noNetworkShown() const { return shownState() == LoadingState::noNetWork; }
    bool retrying() const { return _retrying; }
    bool retryEnabled() const { return !_retrying && !_retry.isNull(); }

    // "暂无" + name, or "暂无内容" without a name.
    QString noDataText() const;
    // name + "加载失败，请重试".
    QString failedText() const;
    QString noNetWorkText() const;

    Q_INVOKABLE void retryTapped();
    QCoro::Task<> runRetry();

signals:
    void stateChanged();
    void retryChanged();
    void nameChanged();
    void shownStateChanged();
    void retryingChanged();
    void retryEnabledChanged();

private:
    void _setRetrying(bool retrying, std::optional<LoadingState> frozen);

    LoadingState _state = LoadingState::none;
    QPointer<AsyncAction> _retry;
    QString _name;
    bool _retrying = false;
    std::optional<LoadingState> _frozen;
};
