/*
 * Backs the account page by reading the current user from UserManager each time a row's text is
 * asked for. It forwards the user-state change signal as userChanged so the texts refresh. Clicks
 * either navigate to another page or start a detached bind or unbind coroutine, whose errors are
 * only logged.
 */
#include "pages/account/account_controller.h"

#include "extension/string_extension.h"
#include "features_shared/login/wx_login_helper.h"
#include "features_shared/user/user_manager.h"
#include "pages/account/phone_handler.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

namespace {

const QString kTag = QStringLiteral("[AccountController] ");

// Used as the error handler of each detached task, so a failed task only adds an error line to the
// log.
void logFailure(std::exception_ptr e)
{
    Log::e(kTag + vrel::async::describeError(e));
}

} // namespace

AccountController::Parts AccountController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{LoginParts::fromRegistry(registry)};
}

AccountController::AccountController(Parts parts, QObject *parent) : QObject(parent), _parts(parts) {}

void AccountController::onInit()
{
    // Without a user store there is no connection, so userChanged never fires and the rows keep
    // their guest texts.
    if (UserManager *user = _parts.login.users)
        connect(user, &UserManager::userStateChanged, this, &AccountController::userChanged);
}

QString AccountController::phoneText() const
{
    const UserManager *user = _parts.login.users;
    // A missing user or phone number gives an empty string to hidePhoneNum.
    return hidePhoneNum(user != nullptr ? user->userInfo().phoneNum.value_or(QString()) : QString());
}

QString AccountController::wechatText() const
{
    const UserManager *user = _parts.login.users;
    if (user == nullptr || !user->isBindWx())
        return QStringLiteral("未关联");
    return user->userInfo().nickname.value_or(QString());
}

void AccountController::onPhoneClick()
{
    const UserManager *user = _parts.login.users;
    const QString phone = user != nullptr ? user->userInfo().phoneNum.value_or(QString()) : QString();
    // An empty phone number, including the case where there is no user store, leads to the bind
    // page instead of unbinding.
    if (phone.isEmpty()) {
        Navigator::instance().jump2Page(RouteNames::bindPhone);
        return;
    }
    vrel::async::startDetached(PhoneHandler::unBindPhone(_parts.login.users), &logFailure);
}

void AccountController::onWXin()
{
    const UserManager *user = _parts.login.users;
    // A bound WeChat account is unbound. Otherwise, including when there is no user store, the
    // login flow starts with the full LoginParts.
    if (user != nullptr && user->isBindWx())
        vrel::async::startDetached(WxLoginHelper::unBind(_parts.login.users), &logFailure);
    else
        vrel::async::startDetached(WxLoginHelper::startLogin(_parts.login, QString(), false), &logFailure);
}

void AccountController::onDeleteAccount()
{
    Navigator::instance().jump2Page(RouteNames::accountDelete);
}

#include "moc_account_controller.cpp"
