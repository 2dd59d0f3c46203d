#pragma once

// WxLoginHelper: WeChat sign-in, binding and unbinding through the WeChat
// login page the service names, shown in the QR dialog (kind wxLogin).
//  - startLogin: one flow at a time. A start while a flow runs is ignored and
//    changes nothing of it; a flow that starts records its mode (isLogin:
//    sign in, else bind to the signed-in user). It fetches the login page's
//    address, awaits the dialog, and hands a callback with a non-empty code
//    and state on to _handleLoginSuccess (not awaited). When the page's
//    address carries a `state` query item, a callback with another state is a
//    failed scan. The dialog closed by the user ends the flow silently.
//  - _handleLoginSuccess: sign in (LoginManager::handleLoginResult, type
//    wechat) or bind (UserManager::updateAppInfo with the answer).
//  - unBind: refused with a toast while no phone number is bound; else a
//    confirmation, then the unbinding request.
// `processing` is set from a start until the dialog's result has been read,
// or a failure; it is clear while the login or binding request runs, and the
// end of that request clears it only while no newer flow has started.
// The caller hands the login's parts (binding and unbinding use its user
// state). Main thread only.

#include "features_shared/login/login_manager.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

class WxLoginHelper {
public:
    WxLoginHelper() = delete;

    static QCoro::Task<> startLogin(LoginParts parts, QString from = QString(), bool isLogin = true,
                                    bool isNeedClose = false);
    // Completes once the confirmation is open, or after the toast.
    static QCoro::Task<> unBind(QPointer<UserManager> users);

    static bool processing();
    static bool loginMode();

private:
    static QCoro::Task<> _handleLoginSuccess(LoginParts parts, QString code, QString from, bool isNeedClose,
                                             QString state);
    static void _handleLoginFailure(const QString &message);
    static void _resetProcessingState();
    // The end of flow number `flow`: clears `processing` only while no newer
    // flow has started.
    static void _endFlow(quint64 flow);
};
