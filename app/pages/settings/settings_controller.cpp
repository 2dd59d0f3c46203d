/*
 * Drives the settings screen. It mirrors the user's login state, reads the stored update flag, and
 * opens the account screens and hosted documents through jump2Page. It also runs the logout, and
 * guards the developer tools behind a tap series and an access code. Long work runs as coroutines
 * started by runDetached, so QML calls return at once and failures end up only in the log or a
 * toast. Coroutines that outlive an await hold a QPointer to the controller and check it, and
 * _closed, before touching the screen. The input dialog is a shared Completion in _input that
 * showInputDialog creates. finishInput, onClose and the destructor each move it out of _input
 * before completing it, so a completion runs once.
 */
#include "pages/settings/settings_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/boost.h"
#include "core/seams/membership.h"
#include "core/seams/usage_events.h"
#include "features_shared/api/account_api.h"
#include "features_shared/login/login_manager.h"
#include "features_shared/message/message_state.h"
#include "features_shared/update/app_update_server.h"
#include "features_shared/user/user_manager.h"
#include "models/init_info.h"
#include "network/http_utils.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/app_settings.h"
#include "utils/detached_task.h"
#include "utils/device_utils.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/clock.h"
#include "vrel_async/errors.h"

#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

using Json = nlohmann::ordered_json;
using vrel::async::Clock;

namespace {

const QString kTag = QStringLiteral("[SettingsController] ");
// Shown when the server answers the logout request with a failure; the session is then kept and
// the user may try again.
const QString kRetry = QStringLiteral("退出登录失败，请重试");
// Shown, together with the logged error, when the logout or its confirmation throws instead of
// getting an answer.
const QString kContact = QStringLiteral("退出登录失败，请联系客服");

// The task is not awaited. The label after kTag names the action in the log line written when it
// fails.
void runDetached(QCoro::Task<> task, const QString &what)
{
    startDetachedLogged(std::move(task), kTag + what);
}

void logoutFailed(const QString &error)
{
    showToast(kContact);
    Log::e(kContact + QStringLiteral(" ") + error);
}

QUrl logoutNoticeBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/pages/settings/LogoutNotice.qml"));
}

} // namespace

SettingsController::Parts SettingsController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{LoginParts::fromRegistry(registry)};
}

// Without a UserManager nothing is connected, so isLogin stays false and isLoginChanged never
// fires.
SettingsController::SettingsController(Parts parts, QObject *parent) : QObject(parent), _parts(parts)
{
    if (UserManager *user = _parts.login.users)
        connect(user, &UserManager::userStateChanged, this, &SettingsController::isLoginChanged);
}

// _input is moved out before completing, so a showInputDialog awaiter resumes with none instead of
// waiting forever. _closed is already set when that awaiter's code runs.
SettingsController::~SettingsController()
{
    _closed = true;
    if (auto input = std::move(_input))
        input->complete(std::nullopt);
}

void SettingsController::onInit()
{
    // Start of the screen's stay; logIn reports the time since this moment.
    _trackInitTime = Clock::instance().now();
    runDetached(checkUpdate(true), QStringLiteral("版本检查失败: "));
}

void SettingsController::onClose()
{
    _closed = true;
    // Moving _input out first makes inputDialogOpen read false when the signal fires, so the page
    // hides the dialog before the awaiter resumes with none.
    if (auto input = std::move(_input)) {
        emit inputDialogOpenChanged();
        input->complete(std::nullopt);
    }
}

bool SettingsController::isLogin() const
{
    const UserManager *user = _parts.login.users;
    return user != nullptr && user->isLogin();
}

QString SettingsController::versionText() const
{
    return DeviceUtils::appVersionDisplay();
}

QString SettingsController::filingNumber() const
{
    return AppSettings::instance().filingNumber();
}

QString SettingsController::filingQueryUrl() const
{
    return AppSettings::instance().filingQueryUrl();
}

QString SettingsController::ownershipNotice() const
{
    return AppSettings::instance().ownershipNotice();
}

void SettingsController::_setHasNewVersion(bool value)
{
    // Equal values emit nothing, so the page is not notified when the flag did not change.
    if (_hasNewVersion == value)
        return;
    _hasNewVersion = value;
    emit hasNewVersionChanged();
}

QCoro::Task<> SettingsController::checkUpdate(bool isInit)
{
    // The update check may outlive the screen; after the await only a live controller updates its
    // dot.
    QPointer<SettingsController> self(this);
    if (!isInit) {
        reportEvent(EventConst::settingVersionClick);
        // A tap while a check runs (from this screen or an earlier one) waits
        // for that check: the service runs one at a time.
        co_await AppUpdateServer::instance().checkUpdate();
        if (self.isNull())
            co_return;
    }
    // With isInit true this reads the flag as stored when the screen opens, without starting a
    // check of its own.
    _setHasNewVersion(SPUtils::getBool(AppUpdateServer::kVersionUpdateKey));
}

void SettingsController::tapVersion()
{
    runDetached(checkUpdate(false), QStringLiteral("版本检查失败: "));
}

void SettingsController::logIn()
{
    LoginManager::StartOptions options;
    options.jumpFrom = RouteNames::settings;
    // Milliseconds since onInit, or "0" when onInit never ran. Example: opened at 10:00:00.000 and
    // tapped at 10:00:02.500 gives "2500".
    options.stay = QString::number(_trackInitTime.isValid() ? _trackInitTime.msecsTo(Clock::instance().now()) : 0);
    runDetached(LoginManager::startLogin(_parts.login, std::move(options)), QStringLiteral("登录入口失败: "));
}

void SettingsController::openAccount()
{
    jump2Page(RouteNames::account);
}

void SettingsController::openDevices()
{
    jump2Page(RouteNames::deviceManagement);
}

void SettingsController::_openPage(const QString &title, const QString &url)
{
    // The web view screen takes its title and address as navigation arguments.
    jump2Page(RouteNames::webView, QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("url"), url}});
}

void SettingsController::navigateToUserAgreement()
{
    _openPage(QStringLiteral("用户协议"), CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/terms.html")));
}

void SettingsController::navigateToPrivacyPolicy()
{
    _openPage(QStringLiteral("隐私政策"), CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/privacy.html")));
}

void SettingsController::navigateToPersonalInformation()
{
    _openPage(QStringLiteral("个人信息收集清单"),
              CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/personal_information.html")));
}

void SettingsController::navigateToThirdPartyService()
{
    _openPage(QStringLiteral("第三方服务共享清单"),
              CommonDialogCatalogue::hostedPageUrl(QStringLiteral("/file/third_party_service.html")));
}

void SettingsController::openFilingQuery()
{
    // The address comes from AppSettings, the same one the filingQueryUrl property shows.
    _openPage(QStringLiteral("备案系统查询"), filingQueryUrl());
}

// ---- Logout ----

bool SettingsController::boostNeedsStop() const
{
    // No boost in the parts means nothing to stop.
    const BoostControl *boost = _parts.login.boost;
    return boost != nullptr && (boost->isConnected() || boost->isStarting());
}

void SettingsController::logout()
{
    // Any exception while building or showing the confirmation is turned into the "contact
    // support" toast instead of leaving the QML call.
    try {
        reportEvent(EventConst::logoutPopupView);
        QPointer<SettingsController> self(this);
        BaseDialogOptions options;
        options.contentWidget = DialogContentWidget{logoutNoticeBody(), {}};
        options.clickMaskDismiss = true;
        options.cancelPressed = [] { reportEvent(EventConst::logoutPopupClick, Json{{"action", "cancel"}}); };
        options.clickMask = [] { reportEvent(EventConst::logoutPopupClick, Json{{"action", "mask"}}); };
        // The callback captures a QPointer, not this, so a confirmation tapped after the
        // controller is gone only reports the event.
        const std::function<void()> confirm = [self] {
            reportEvent(EventConst::logoutPopupClick, Json{{"action", "logout"}});
            if (!self.isNull())
                runDetached(self->performLogout(), QStringLiteral("退出登录失败: "));
        };
        CommonDialog::showBaseDialog(QStringLiteral("取消"), confirm, QStringLiteral("确认"),
                                     QStringLiteral("确认退出"), std::move(options));
    } catch (...) {
        logoutFailed(vrel::async::describeError(std::current_exception()));
    }
}

QCoro::Task<> SettingsController::performLogout()
{
    QPointer<SettingsController> self(this);
    // A copy of the parts, so that the steps after each await still reach the services if the
    // controller is destroyed meanwhile.
    const Parts parts = _parts;
    // Set by the catch and reported after the try, through logoutFailed.
    std::optional<QString> failure;
    try {
        // A boost that is connected or still starting when the logout is
        // confirmed ends before the session does, so that its last reports
        // still go out under this account.
        if (boostNeedsStop()) {
            Log::i(kTag + QStringLiteral("退出登录前停止加速"));
            co_await parts.login.boost->disconnectVpn(false);
        }
        const AccountApi account(HttpUtils::instance());
        const ApiResponse<Json> answer = co_await account.logout();
        // A rejected logout keeps the session and the screen; only the retry toast and the log
        // line are shown.
        if (!answer.isSuccess()) {
            Log::e(kTag + QStringLiteral("退出登录失败: code=") + QString::number(answer.code) +
                   QStringLiteral(", msg=") + answer.message);
            showToast(kRetry);
            co_return;
        }
        // No data gives none. Data that does not parse also gives none and is logged; either way
        // signOut receives no guest.
        std::optional<InitInfo> guest = answer.data ? InitInfo::fromJson(*answer.data) : std::nullopt;
        if (answer.data && !guest)
            Log::e(kTag + QStringLiteral("退出登录应答无法解析，重新获取游客身份"));
        UserManager *user = parts.login.users;
        // The throw lands in the catch below and ends as the "contact support" toast.
        if (user == nullptr)
            throw std::runtime_error("用户状态不可用");
        const bool guestInPlace = co_await user->signOut(std::move(guest));
        // The session is already over at this point; a missing guest is only logged, and the
        // refreshes still run.
        if (!guestInPlace)
            Log::e(kTag + QStringLiteral("已退出登录，游客身份获取失败"));
        MessageState::startUnreadRefresh(parts.login.messages());
        if (parts.login.store != nullptr)
            parts.login.store->refreshSkuList();
        // Leaves only a live, open settings screen that is still on top, so a screen the user
        // moved to meanwhile is not popped.
        if (!self.isNull() && !self->_closed && Navigator::instance().currentRoute() == RouteNames::settings)
            navBack();
    } catch (...) {
        failure = vrel::async::describeError(std::current_exception());
    }
    if (failure)
        logoutFailed(*failure);
}

// ---- The hidden gate ----

void SettingsController::recordTap()
{
    runDetached(onRecordTap(), QStringLiteral("输入弹窗失败: "));
}

QCoro::Task<> SettingsController::onRecordTap()
{
    const QDateTime now = Clock::instance().now();
    // Whole seconds by integer division. Example: a tap 3999 ms after the first gives 3 and still
    // counts, while one at 4000 ms gives 4 and starts a new series, counting as its first tap.
    if (!_firstRecordTapTime || _firstRecordTapTime->msecsTo(now) / 1000 > kRecordTapSeconds) {
        _recordTapCount = 1;
        _firstRecordTapTime = now;
        co_return;
    }
    ++_recordTapCount;
    if (_recordTapCount < kRecordTaps)
        co_return;
    // The series is reset before the dialog is awaited, so taps while it is open start a fresh
    // series.
    _recordTapCount = 0;
    _firstRecordTapTime.reset();

    QPointer<SettingsController> self(this);
    const std::optional<QString> text = co_await showInputDialog();
    // An answer that arrives after the controller is gone or the screen closed changes nothing.
    if (self.isNull() || _closed)
        co_return;
    // A cancel, an empty entry or a mismatch with the setting ends the gate silently.
    if (!text || text->isEmpty() || *text != AppSettings::instance().developerAccessCode())
        co_return;
    // The developer tools route may not be registered in this client; then only a log line is
    // written.
    if (Navigator::instance().hasRoute(RouteNames::developerTools))
        jump2Page(RouteNames::developerTools);
    else
        Log::i(kTag + QStringLiteral("开发者工具不在此客户端中"));
}

QCoro::Task<std::optional<QString>> SettingsController::showInputDialog()
{
    // Only one request is pending at a time: an earlier one resumes with none instead of being
    // left waiting.
    if (auto earlier = std::move(_input))
        earlier->complete(std::nullopt);
    if (_closed)
        co_return std::nullopt;
    auto input = vrel::async::Completion<std::optional<QString>>::create();
    // Held here so inputDialogOpen reads true and finishInput can answer it.
    _input = input;
    emit inputDialogOpenChanged();
    const std::optional<QString> text = co_await input->wait();
    co_return text;
}

void SettingsController::finishInput(bool confirmed, const QString &text)
{
    auto input = std::move(_input);
    // No pending request, such as a second answer or one after the screen closed, is ignored.
    if (!input)
        return;
    _input.reset();
    // The page sees the dialog closed before the awaiter resumes with the text or with none.
    emit inputDialogOpenChanged();
    input->complete(confirmed ? std::optional<QString>(text) : std::nullopt);
}

#include "moc_settings_controller.cpp"
