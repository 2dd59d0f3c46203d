/*
 * Runs the pre-connect checks for a boost the user asks for, and starts the session's connect only
 * when all of them pass. handleConnect walks the gates from top to bottom and returns at the first
 * refusal after reporting it, sometimes with a dialog. The presenter handles the no-time
 * destinations, and the login tips dialog can hand over to the login entry. After each await it
 * rechecks a QPointer to itself, because dialogs and the start-up can outlast the object.
 */
#include "features_shared/boost/boost_entry.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "core/event_const.h"
#include "core/seams/usage_events.h"
#include "features_shared/boost/network_prompts.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/init_utils.h"
#include "utils/log.h"
#include "vpn/boost_log.h"
#include "vpn/boost_session.h"
#include "vpn/line_list_model.h"

#include <QPointer>

using boost_log::reason;

namespace {

const QString kTag = boost_log::tag();

} // namespace

BoostEntry::Parts BoostEntry::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    // The lookups themselves are stored, not their results, so later registrations and removals
    // are seen; login is resolved once here and may stay null.
    parts.users = Lookup<UserManager>::in(registry);
    parts.home = Lookup<HomeScreen>::in(registry);
    parts.support = Lookup<SupportPages>::in(registry);
    parts.login = registry.find<LoginEntry>();
    return parts;
}

BoostEntry::BoostEntry(BoostSession &session, BoostPresenter &presenter, Parts parts, QObject *parent)
    : QObject(parent), _session(session), _presenter(presenter), _parts(std::move(parts))
{
}

QCoro::Task<> BoostEntry::handleConnect()
{
    QPointer<BoostEntry> self(this);
    // The reset comes before any gate, so it happens even when a gate refuses the attempt.
    _session.resetLastBoostMinutes();

    UserManager *manager = _parts.users();
    // A missing user store counts as not agreed, so the agreement dialog is shown even before the
    // store exists.
    if (manager == nullptr || !manager->isAgreed()) {
        const bool agreed = co_await CommonDialogCatalogue::showAgreement();
        Log::i(kTag + QStringLiteral("隐私协议弹窗结果: ") + Log::boolText(agreed));
        // The dialog can outlive this entry; once it is destroyed, no member may be touched.
        if (self.isNull())
            co_return;
        if (!agreed) {
            reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noAgreed));
            co_return;
        }
        // The home's start-up with the service; with no home screen the
        // post-consent start-up alone.
        if (HomeScreen *home = _parts.home())
            co_await home->initAppInfo();
        else
            co_await InitUtils::initAfterAgreement();
        if (self.isNull())
            co_return;
    }
    Log::i(kTag + QStringLiteral("已经同意过隐私协议"));
    // Looked up again because the start-up after consent may have created the user store.
    manager = _parts.users();
    // With no store, the checks below read a default-constructed UserInfo.
    const UserInfo user = manager != nullptr ? manager->userInfo() : UserInfo{};

    // Status 2 always ends the attempt without a connect, whatever the dialog's answer.
    if (user.status == 2) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::blocked));
        SyncDialogOptions options;
        options.cancelString = QStringLiteral("查看帮助");
        options.content = QStringLiteral("经核实，该账号多次违反Vrel加速器用户协议，已被限制使用");
        const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
            QStringLiteral("我知道了"), QStringLiteral("账号已被限制使用"), std::move(options));
        // Only the cancel-side button, "查看帮助", opens the help; any other dismissal just ends the
        // attempt.
        if (area == DialogDismissArea::cancelButton) {
            if (SupportPages *support = _parts.support())
                co_await support->openHelp();
        }
        co_return;
    }

    const bool connectable = co_await NetworkPrompts::vpnConnectCheck(_parts.support);
    if (self.isNull())
        co_return;
    if (!connectable) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noNetwork));
        co_return;
    }

    const bool member = user.vip == 2;
    const qint64 freeTrial = user.freeTrial.value_or(0);
    // Example: vip 1 with an absent freeTrial reads as 0 and is refused; vip 2 passes whatever the
    // trial is.
    if (!member && freeTrial <= 0) {
        reportEvent(EventConst::accelerateFailNotQualified, reason(EventAccelerateFieldReason::noFreeTrialOrVip));
        const bool signedIn = manager != nullptr && manager->isLogin();
        const bool lastUser = manager != nullptr && manager->getLastUserInfo().has_value();
        // A guest with a remembered previous user gets the login tips; a signed-in user, or a
        // guest with no remembered user, goes straight to the membership destination.
        if (signedIn || !lastUser)
            co_await _presenter.showUseTimeEndDialog(true);
        else
            co_await _showLoginTipsDialog();
        co_return;
    }

    // Asked only when vipNum is above 0, the phone number is absent or empty, and no line reports
    // anyInLine; this gate always ends the attempt without a connect, whichever button is pressed.
    if (user.vipNum.value_or(0) > 0 && user.phoneNum.value_or(QString()).isEmpty() && !_session.lines().anyInLine()) {
        SyncDialogOptions options;
        options.cancelString = QStringLiteral("绑定");
        const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
            QStringLiteral("取消"), QStringLiteral("为保障账号安全，请先绑定手机号"), std::move(options));
        if (area == DialogDismissArea::cancelButton)
            jump2Page(RouteNames::bindPhone, QVariantMap{{QStringLiteral("isForce"), true}});
        co_return;
    }

    if (self.isNull())
        co_return;
    co_await _session.connect();
}

QCoro::Task<> BoostEntry::_showLoginTipsDialog()
{
    QPointer<BoostEntry> self(this);
    SyncDialogOptions options;
    options.cancelString = QStringLiteral("登录账号");
    options.content = QStringLiteral("已有会员账号，请登录");
    options.showCloseButton = true;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(
        QStringLiteral("游客购买"), QStringLiteral("开通会员可加速"), std::move(options));
    if (self.isNull())
        co_return;
    // The cancel-side "登录账号" starts the login, the confirm-side "游客购买" goes to the membership
    // destination, and the close button does nothing.
    if (area == DialogDismissArea::cancelButton)
        _handleLogin();
    else if (area == DialogDismissArea::confirmButton)
        co_await _presenter.showUseTimeEndDialog(true);
}

void BoostEntry::_handleLogin()
{
    UserManager *manager = _parts.users();
    // An already signed-in user needs no login, so nothing happens.
    if (manager != nullptr && manager->isLogin())
        return;
    if (LoginEntry *login = _parts.login)
        login->startLogin(RouteNames::main);
    else
        Log::e(kTag + QStringLiteral("无登录入口，无法登录"));
}

#include "moc_boost_entry.cpp"
