/*
 * Backs the profile tab. Its properties are computed on each read from the registry's UserManager
 * and are re-announced through userChanged when the manager signals. Menu taps are dispatched by
 * key to event reports, route pushes, clipboard work or detached coroutines. The pointer parts are
 * looked up once and may be absent. Their uses check for null and fall back to a guest value, a
 * log line or a plain page push.
 */
#include "pages/profile/profile_controller.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "common/toast_utils.h"
#include "core/event_const.h"
#include "core/seams/login_entry.h"
#include "core/seams/membership.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "features_shared/activity/home_store_praise_state.h"
#include "features_shared/message/message_state.h"
#include "features_shared/user/user_manager.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "service/refund_request_service.h"
#include "utils/app_settings.h"
#include "utils/detached_task.h"
#include "utils/device_utils.h"
#include "utils/log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString kTag = QStringLiteral("[ProfileController] ");

// Asks the navigator's route table on every call, so the menu and canBuy reflect the routes
// present at that moment.
bool hasRoute(const QString &name)
{
    return Navigator::instance().hasRoute(name);
}

void runDetached(QCoro::Task<> task, const QString &what)
{
    // The task runs without being awaited; the tag followed by `what` is its log prefix, so
    // callers pass the failure text.
    startDetachedLogged(std::move(task), kTag + what);
}

void reportAndOpen(const EventPair *event, const QString &route)
{
    // A null event skips reporting, for entries that have no usage event.
    if (event != nullptr)
        reportEvent(*event);
    jump2Page(route);
}

} // namespace

ProfileController::Parts ProfileController::Parts::fromRegistry(DependencyRegistry &registry)
{
    Parts parts;
    parts.users = registry.find<UserManager>();
    parts.login = registry.find<LoginEntry>();
    parts.store = registry.find<MembershipStore>();
    parts.records = registry.find<StoreRecords>();
    parts.support = registry.find<SupportPages>();
    // Kept as a Lookup rather than a pointer, so messageState() asks the registry on each call.
    parts.messages = Lookup<MessageState>::in(registry);
    return parts;
}

ProfileController::ProfileController(Parts parts, QObject *parent) : QObject(parent), _parts(parts)
{
    // Without a UserManager nothing is connected here, so these properties keep their guest
    // values.
    if (UserManager *manager = _parts.users) {
        connect(manager, &UserManager::userStateChanged, this, &ProfileController::userChanged);
        connect(manager, &UserManager::cachedAvatarChanged, this, &ProfileController::userChanged);
    }
}

void ProfileController::onInit()
{
    Log::i(QStringLiteral("ProfileController: onInit"));
}

QString ProfileController::memberDescText(const std::optional<VipNotice> &notice, const UserInfo &user)
{
    // A type 2 notice shows the end time and a type 3 notice shows expiry; both take precedence
    // over the vip field. Example: type 3 with time 5 counted in days gives "您的会员已过期5天". When it
    // is counted in hours or minutes, the number is dropped.
    if (notice && notice->type == 2)
        return QStringLiteral("有效期至") + user.formatVipTime();
    if (notice && notice->type == 3) {
        if (notice->isHour() || notice->isMinute())
            return QStringLiteral("您的会员已过期");
        return QStringLiteral("您的会员已过期") + QString::number(notice->time) + QStringLiteral("天");
    }
    // With no deciding notice, only vip 2 shows the end time; a missing vip counts as 0.
    if (user.vip.value_or(0) != 2)
        return QStringLiteral("开通VIP享不限时加速");
    return QStringLiteral("有效期至") + user.formatVipTime();
}

std::vector<std::vector<ProfileController::Entry>> ProfileController::menuCards()
{
    // The messages entry is the only one with a badge and is always present, so the account card
    // is never empty.
    std::vector<Entry> account = {{kMessages, QStringLiteral("消息中心"), QStringLiteral("ic_home_message"), true}};
    if (hasRoute(RouteNames::order))
        account.push_back({kOrders, QStringLiteral("我的订单"), QStringLiteral("icon_mine_order")});
    if (hasRoute(RouteNames::refundApply))
        account.push_back({kRefundApply, QStringLiteral("退款申请"), QStringLiteral("ic_refund_apply")});
    if (hasRoute(RouteNames::refundRecord))
        account.push_back({kRefundRecord, QStringLiteral("退款记录"), QStringLiteral("ic_refund_record")});
    std::vector<Entry> engagement = {
        {kShare, QStringLiteral("推荐给朋友"), QStringLiteral("icon_mine_share")},
        {kRedemption, QStringLiteral("兑换码"), QStringLiteral("icon_mine_redemption_code")},
    };
    std::vector<Entry> diagnostics;
    if (hasRoute(RouteNames::networkPathDiagnosis))
        diagnostics.push_back({kNetwork, QStringLiteral("网络检测"), QStringLiteral("icon_mine_network")});
    std::vector<Entry> help = {
        {kFeedback, QStringLiteral("意见反馈"), QStringLiteral("icon_mine_feedback")},
        {kHelp, QStringLiteral("帮助与客服"), QStringLiteral("icon_mine_service")},
        {kSettings, QStringLiteral("设置"), QStringLiteral("icon_mine_setting")},
    };
    std::vector<std::vector<Entry>> cards;
    // Cards are moved out in this fixed order, and an empty card is skipped. Only diagnostics can
    // be empty, so the result has three or four cards.
    for (std::vector<Entry> *card : {&account, &engagement, &diagnostics, &help}) {
        if (!card->empty())
            cards.push_back(std::move(*card));
    }
    return cards;
}

QString ProfileController::shareText()
{
    // The landing address is appended directly, with no separator.
    return kShareText + AppSettings::instance().shareLandingUrl();
}

bool ProfileController::isLogin() const
{
    const UserManager *manager = _parts.users;
    return manager != nullptr && manager->isLogin();
}

bool ProfileController::isMember() const
{
    const UserManager *manager = _parts.users;
    return manager != nullptr && manager->isMember();
}

QString ProfileController::displayName() const
{
    const UserManager *manager = _parts.users;
    // With a manager but no nickname the name is empty; only a missing manager gives "游客".
    return manager != nullptr ? manager->displayNickname().value_or(QString()) : QStringLiteral("游客");
}

QString ProfileController::uid() const
{
    const UserManager *manager = _parts.users;
    return manager != nullptr ? manager->uid() : QString();
}

QString ProfileController::avatarUrl() const
{
    const UserManager *manager = _parts.users;
    return manager != nullptr ? manager->cachedAvatar().value_or(QString()) : QString();
}

QString ProfileController::memberDescText() const
{
    const UserManager *manager = _parts.users;
    if (manager == nullptr)
        return memberDescText(std::nullopt, UserInfo());
    return memberDescText(manager->vipNotice(), manager->userInfo());
}

QString ProfileController::memberButtonText() const
{
    return isMember() ? QStringLiteral("续费") : QStringLiteral("开通");
}

bool ProfileController::canBuy() const
{
    return hasRoute(RouteNames::membership);
}

QVariantList ProfileController::menu() const
{
    QVariantList cards;
    // Each read rebuilds the cards from the current routes and turns every Entry into a map for
    // QML.
    for (const std::vector<Entry> &card : menuCards()) {
        QVariantList entries;
        for (const Entry &entry : card) {
            entries.append(QVariantMap{{QStringLiteral("key"), entry.key},
                                       {QStringLiteral("label"), entry.label},
                                       {QStringLiteral("icon"), entry.icon},
                                       {QStringLiteral("badge"), entry.badge}});
        }
        cards.append(QVariant(entries));
    }
    return cards;
}

QString ProfileController::versionText() const
{
    return QStringLiteral("版本号 ") + DeviceUtils::appVersionDisplay();
}

MessageState *ProfileController::messageState() const
{
    return _parts.messages();
}

void ProfileController::handleLogin()
{
    // A signed-in user gets nothing. A missing login entry is logged instead of starting a login.
    if (isLogin())
        return;
    LoginEntry *login = _parts.login;
    if (login == nullptr) {
        Log::e(kTag + QStringLiteral("登录入口不可用"));
        return;
    }
    login->startLogin(QStringLiteral("my_page"));
}

void ProfileController::copyUid()
{
    // When there is no manager the uid is empty, and the empty text is still copied and confirmed.
    QGuiApplication::clipboard()->setText(uid());
    ToastUtils::showToast(QStringLiteral("复制成功"));
}

void ProfileController::tapBuy()
{
    // Detached so the tap returns at once; a failure is logged with this text.
    runDetached(onBuyVIP(), QStringLiteral("打开会员页失败: "));
}

QCoro::Task<> ProfileController::onBuyVIP()
{
    // Read before the await, so the steps after it do not touch this object, which may be gone
    // once the agreement dialog closes.
    MembershipStore *const store = _parts.store;
    const bool agreed = co_await CommonDialogCatalogue::showAgreement();
    if (!agreed)
        co_return;
    // Without a store, the membership route is pushed with isJump set to true.
    if (store != nullptr)
        store->openSecondaryPage(QStringLiteral("mine_vip"));
    else
        jump2Page(RouteNames::membership, QVariantMap{{QStringLiteral("isJump"), true}});
}

void ProfileController::tapEntry(const QString &key)
{
    Log::i(kTag + QStringLiteral("点击 ") + key);
    // Unknown keys fall through to the last branch and are only logged.
    if (key == kMessages) {
        reportAndOpen(&EventConst::mineMsgEntryClick, RouteNames::messageCenter);
    } else if (key == kOrders) {
        reportAndOpen(nullptr, RouteNames::order);
    } else if (key == kRefundApply) {
        runDetached(applyRefund(), QStringLiteral("打开退款申请失败: "));
    } else if (key == kRefundRecord) {
        reportAndOpen(&EventConst::mineRefundHistoryClick, RouteNames::refundRecord);
    } else if (key == kShare) {
        share();
    } else if (key == kRedemption) {
        reportAndOpen(&EventConst::mineRedemptionClick, RouteNames::redemptionCode);
    } else if (key == kNetwork) {
        reportAndOpen(&EventConst::mineNetworkClick, RouteNames::networkPathDiagnosis);
    } else if (key == kFeedback) {
        reportAndOpen(&EventConst::feedbackClick, RouteNames::helpAndFeedback);
    } else if (key == kHelp) {
        // The help event is reported even when the help page then turns out to be unavailable.
        reportEvent(EventConst::mineHelpClick);
        SupportPages *support = _parts.support;
        if (support == nullptr) {
            Log::e(kTag + QStringLiteral("帮助页暂不可用"));
            return;
        }
        runDetached(support->openHelp(), QStringLiteral("打开帮助页失败: "));
    } else if (key == kSettings) {
        reportAndOpen(nullptr, RouteNames::settings);
    } else {
        Log::e(kTag + QStringLiteral("未知的菜单项 ") + key);
    }
}

QCoro::Task<> ProfileController::applyRefund()
{
    // Reported before the records check, so the tap counts even when refunds are unavailable.
    reportEvent(EventConst::mineRefundEntryClick);
    StoreRecords *membership = _parts.records;
    if (membership == nullptr) {
        Log::e(kTag + QStringLiteral("退款服务不可用"));
        co_return;
    }
    const RefundRequestService refunds = membership->refunds();
    QPointer<ProfileController> self(this);
    CommonDialog::showLoadingDialog();
    // Both at once: the latest request, and whether a new one may be made.
    QCoro::Task<ApiResponse<RefundRecordPageData>> pageTask = refunds.list(1, 1);
    QCoro::Task<ApiResponse<RefundEligibility>> eligibilityTask = refunds.orders();
    // Both tasks are created before either is awaited, so the two requests overlap, and the dialog
    // waits for the slower one.
    const ApiResponse<RefundRecordPageData> page = co_await std::move(pageTask);
    const ApiResponse<RefundEligibility> eligibility = co_await std::move(eligibilityTask);
    // The loading overlay is dismissed before the guard, so it closes even if this controller is
    // gone. In that case the results are dropped with no toast and no navigation.
    CommonDialog::dismissLoading();
    if (self.isNull())
        co_return;
    // The record page is checked first, so when both requests fail only its message is shown.
    if (!page.isSuccess() || !page.data) {
        ToastUtils::showToast(page.message);
        co_return;
    }
    if (!eligibility.isSuccess() || !eligibility.data) {
        ToastUtils::showToast(eligibility.message);
        co_return;
    }
    // An existing request leads to its detail even when a new one could be made. The detail
    // carries canApply from the eligibility result.
    if (!page.data->list.isEmpty()) {
        jump2Page(RouteNames::refundDetail,
                  QVariant::fromValue(page.data->list.first().toDetail(eligibility.data->canApply)));
        co_return;
    }
    jump2Page(RouteNames::refundApply, QVariant::fromValue(*eligibility.data));
}

void ProfileController::share()
{
    // The event is reported before the text is copied, so it counts even if the copy shows
    // nothing.
    reportEvent(EventConst::mineRecommendClick);
    QGuiApplication::clipboard()->setText(shareText());
    showToast(QStringLiteral("文案已复制，直接发送给朋友就可以哦！"));
}

void ProfileController::jumpToAppStore()
{
    // The log line is written on every call, before the rating hook runs.
    Log::i(QStringLiteral("当前系统不支持拉起应用商店评分"));
    openAppStoreRating();
}

#include "moc_profile_controller.cpp"
