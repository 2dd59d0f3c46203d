/*
 * Backs the pre-login screen: it reads the route's "jumpFrom" argument and the stored last login
 * method once at construction, gates each login method behind the agreement tick, and then hands
 * off to the chosen method's page or helper. QML calls tapLogin, which runs the login coroutine
 * detached and logs any exception it throws; onAgreedProtocol flips the tick by hand. onInit must
 * run for the app-lifecycle observer to be added, and onClose only marks the controller closed so
 * later foreground events are not logged.
 */
#include "pages/login/pre_login_controller.h"

#include "common/dialog/common_dialog_catalogue.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/login/wx_login_helper.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

using Json = nlohmann::ordered_json;

namespace {

const QString kPreLoginControllerTag = QStringLiteral("[PreLoginController] ");

// Yields an empty string when the arguments are not a map, lack the key, or hold a non-string
// value, so a missing "jumpFrom" becomes "".
QString textArgument(const QVariant &arguments, const QString &key)
{
    const QVariant value = arguments.toMap().value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

PreLoginController::Parts PreLoginController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{LoginParts::fromRegistry(registry)};
}

PreLoginController::PreLoginController(Parts parts, QVariant arguments, QObject *parent)
    : QObject(parent), _parts(std::move(parts)), _jumpFrom(textArgument(arguments, QStringLiteral("jumpFrom")))
{
    // Read once here, so the CONSTANT last-login properties never change while the page lives.
    _lastLoginType = SPUtils::getString(QLatin1String(UserManager::kLastLoginTypeKey));
}

void PreLoginController::onInit()
{
    AppLifecycle::instance().addObserver(this);
}

void PreLoginController::onClose()
{
    _closed = true;
}

void PreLoginController::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed && !_closed)
        Log::i(kPreLoginControllerTag + QStringLiteral("回到前台"));
}

bool PreLoginController::isLastLogin(LoginType type) const
{
    // An empty stored value never matches, so with nothing saved no button is marked as last used.
    return !_lastLoginType.isEmpty() && _lastLoginType == loginTypeDisplayName(type);
}

QCoro::Task<> PreLoginController::login(LoginType type)
{
    // The click is reported before the agreement gate, so a tap counts even when the dialog is
    // then declined.
    reportEvent(EventConst::loginPageClick, Json{{"action", loginTypeTrackName(type).toStdString()}});
    // The agreement dialog is awaited and the page may close meanwhile; the guard stops the
    // coroutine from touching a destroyed controller after it resumes.
    QPointer<PreLoginController> self(this);
    if (!_protocolAgreed) {
        const bool accepted = co_await CommonDialogCatalogue::showLoginAgreement();
        if (self.isNull() || !accepted)
            co_return;
        _protocolAgreed = true;
        emit protocolAgreedChanged();
    }
    switch (type) {
    case LoginType::phone:
        Navigator::instance().jump2Page(RouteNames::login, QVariantMap{{QStringLiteral("jumpFrom"), _jumpFrom}});
        break;
    case LoginType::wechat:
        co_await WxLoginHelper::startLogin(_parts.login, _jumpFrom, true);
        break;
    case LoginType::oneKeyLogin:
        OneClickLoginHelper::startLogin(_jumpFrom);
        break;
    case LoginType::huawei:
        co_await HuaweiLoginHelper::login(_jumpFrom);
        break;
    }
}

void PreLoginController::tapLogin(int type)
{
    // Values outside the LoginType range from oneKeyLogin to huawei are dropped before the cast,
    // so QML cannot produce an unlisted enum value.
    if (type < static_cast<int>(LoginType::oneKeyLogin) || type > static_cast<int>(LoginType::huawei))
        return;
    vrel::async::startDetached(login(static_cast<LoginType>(type)), [](std::exception_ptr e) {
        Log::e(kPreLoginControllerTag + QStringLiteral("登录方式启动失败: ") + vrel::async::describeError(e));
    });
}

void PreLoginController::onAgreedProtocol()
{
    // A toggle, unlike the acceptance in login, which only ever turns the tick on.
    _protocolAgreed = !_protocolAgreed;
    emit protocolAgreedChanged();
}

void PreLoginController::onBack()
{
    reportEvent(EventConst::loginPageClick, Json{{"action", "cancel"}});
    Navigator::instance().navBack();
}

void PreLoginController::openPrivacy()
{
    Navigator::instance().jump2Page(
        RouteNames::webView, QVariantMap{{QStringLiteral("title"), QStringLiteral("隐私协议")},
                                         {QStringLiteral("url"),
                                          CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/privacy.html"))}});
}

void PreLoginController::openTerms()
{
    Navigator::instance().jump2Page(
        RouteNames::webView,
        QVariantMap{{QStringLiteral("title"), QStringLiteral("用户协议")},
                    {QStringLiteral("url"), CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/terms.html"))}});
}

#include "moc_pre_login_controller.cpp"
