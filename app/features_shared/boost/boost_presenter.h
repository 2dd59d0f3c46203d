#pragma once

// BoostPresenter: what the user sees of the boost's failures, with or without
// the home screen. Made and owned by the composition root over the boost
// session; it shows
//  - noLines: "线路获取失败" / "请点击“关闭应用”后重新打开" with "关闭应用" (ends
//    the client) and "我知道了";
//  - noTimeLeft: the membership store;
//  - lineWithdrawn: the retry prompt "该线路已下线" / "请选择其他线路后重试"
//    (flag "getCanUseRouteNetError") whose only button "我知道了" fetches the
//    lines again (none: the noLines dialog);
//  - creation: "网络错误" / "请检查网络后重试" with "重试" (the session's retry)
//    and "取消" for the user's own network; "线路连接异常", "线路连接超时" or
//    "服务连接异常" with "我知道了" for the node, its time-out and the service;
//  - startTimeout: "服务启动超时" / "请重试或选择其他线路" with "重试" (the
//    session's retry, unless the boost is connected by then) and "取消";
//  - unexpected: "加速启动异常" / "请点击“关闭应用”后重新打开" with "关闭应用" and
//    "我知道了";
//  - startRefused (the service refused the boost's start or did not answer
//    it): the service's "服务连接异常" / "服务连接异常，请稍后重试" with "我知道了";
//  - coreFailed (the core did not start): "加速启动失败" /
//    "加速服务未能启动，请重试或选择其他线路" with "我知道了";
//  - coreStopped (the core ended while connected): "加速已停止" /
//    "加速服务意外退出，已恢复原有网络设置" with "我知道了";
//  - nodeUnreachable (the node stopped answering): "加速已停止" /
//    "线路节点无响应，请重试或选择其他线路" with "我知道了";
//  - the free trial's end: the no-free-time dialog (its store button: the
//    membership tab, from "no_time_popup");
//  - a line list the catalogue could not read: the retry prompt "暂无可用线路"
//    (flag "getCanUseRouteNetError") with "我知道了".
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/membership.h"
#include "vpn/boost_roles.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

class BoostSession;

class BoostPresenter : public QObject {
    Q_OBJECT

public:
    static inline const QString kLineRetryFlag = QStringLiteral("getCanUseRouteNetError");
    static inline const QString kCoreFailedTitle = QStringLiteral("加速启动失败");
    static inline const QString kCoreFailedText = QStringLiteral("加速服务未能启动，请重试或选择其他线路");
    static inline const QString kStoppedTitle = QStringLiteral("加速已停止");
    static inline const QString kCoreStoppedText = QStringLiteral("加速服务意外退出，已恢复原有网络设置");
    static inline const QString kNodeUnreachableText = QStringLiteral("线路节点无响应，请重试或选择其他线路");

    // Where no time left leads. The store page comes and goes with the
    // screens, and the tab shell with "/main": both are asked at each use.
    struct Parts {
        // The store page; none: "/membership" is pushed as it is.
        Lookup<MembershipStore> store;
        // The main shell's tabs; none: the store button leads nowhere.
        Lookup<TabSwitcher> tabs;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    BoostPresenter(BoostSession &session, Parts parts, QObject *parent = nullptr);

    // What the user sees of `failure`; completes once it was answered (a
    // prompt whose buttons act at once completes when shown).
    QCoro::Task<> present(ConnectFailure failure);

    // No time left: the store (`isJump`) or the no-free-time dialog, whose
    // store button switches to the membership tab.
    QCoro::Task<> showUseTimeEndDialog(bool isJump);

private:
    QCoro::Task<> _showNoLines();
    QCoro::Task<> _showLineWithdrawn();
    QCoro::Task<> _showCreationFailure(std::optional<CreateConnectFailureSource> source);
    void _showStartTimeout();
    QCoro::Task<> _showUnexpected();
    // A boost that ended or never came up: `title` and `content` with "我知道了".
    QCoro::Task<> _showStopped(QString title, QString content);
    QCoro::Task<> _showLineListUnreadable();
    void _retry();

    BoostSession &_session;
    Parts _parts;
};
