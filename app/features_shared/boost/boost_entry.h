#pragma once

// BoostEntry: the one way into the boost for a connect the user asks for
// (the registry's PowerButton): the home's power button, a failure prompt's
// retry (BoostSession::retry) and the line picker's switch all come through
// it, with or without a home screen. The gates run in order, each refusal
// reported as accelerate_fail_not_qualified with its reason:
//  - consent: the agreement dialog (the home's bootstrap runs once it is
//    given; with no home screen the post-consent start-up);
//  - a blocked account: "账号已被限制使用", its "查看帮助" opens the help;
//  - connectivity (NetworkPrompts::vpnConnectCheck);
//  - membership or free trial: the no-free-time dialog, or the login tips for
//    a guest with a remembered user;
//  - phone binding of a member with no line in line: "为保障账号安全，请先绑定手机号",
//    its "绑定" opens "/bindPhone" as forced;
// then the session's connect. The composition root owns it over its boost
// session. Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/boost.h"
#include "core/seams/login_entry.h"
#include "core/seams/main_tabs.h"
#include "core/seams/support_pages.h"
#include "features_shared/boost/boost_presenter.h"

#include <QCoroTask>
#include <QObject>

class BoostSession;
class UserManager;

class BoostEntry : public QObject, public PowerButton {
    Q_OBJECT

public:
    // What the gates ask: the user store and the home screen come and go
    // with the start-up and the tab shell, and the help page is registered
    // after the entry, so these are asked at each use; the login entry is
    // built before it and lives for the whole process.
    struct Parts {
        // The user; none: a guest who has not agreed.
        Lookup<UserManager> users;
        // The home's start-up after consent; none: the post-consent start-up.
        Lookup<HomeScreen> home;
        // The help page of a blocked account; none: nothing opens.
        Lookup<SupportPages> support;
        // The login of a guest with a remembered user; none: no login.
        LoginEntry *login = nullptr;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    // `presenter` shows where no time left leads.
    BoostEntry(BoostSession &session, BoostPresenter &presenter, Parts parts, QObject *parent = nullptr);

    // The gates, then the session's connect.
    QCoro::Task<> handleConnect() override;

private:
    QCoro::Task<> _showLoginTipsDialog();
    void _handleLogin();

    BoostSession &_session;
    BoostPresenter &_presenter;
    Parts _parts;
};
