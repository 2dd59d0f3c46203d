/*
 * Builds the library's concrete dialogs on top of CommonDialog and OverlayService. Agreement-style
 * dialogs go through askSystem, which turns the confirm button, the cancel button or any other
 * close into true, false or nullopt. Consent is kept under a settings key, so it is asked only
 * once. Feature dialogs take their look from the styles() table and their QML body from a
 * DialogBodies service found in the DependencyRegistry. showFeature hands back the raw overlay
 * result, which each wrapper narrows to a bool, area, map or value and often reports as an
 * analytics event. Agreement links become anchors whose href is a hosted page path;
 * AgreementLinks, the QML singleton, routes a clicked path back to openHostedPage.
 */
#include "common/dialog/common_dialog_catalogue.h"

#include "common/dialog/widget/dialog_icon_controller.h"
#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/service_domains.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "routes/navigator.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>

using vrel::async::Completion;
using vrel::async::describeError;

namespace {

// Read by showAgreement to skip the consent dialog, and set to true by storeConsent once the user
// agrees.
const QString kAgreementKey = QStringLiteral("is_agree_agreement");
// Set only when the new-guide body closes with the boolean true; once set, showNewGuideCheckDialog
// returns at once.
const QString kGuideKey = QStringLiteral("isFinishedNewGuide");
// The four link texts are matched literally: linkParagraph looks them up in hostedPages() by this
// exact text and wraps each occurrence in an anchor.
const QString kPrivacyLink = QStringLiteral("《隐私政策》");
const QString kTermsLink = QStringLiteral("《用户协议》");
const QString kMembershipLink = QStringLiteral("《会员协议》");
const QString kAutoRenewalLink = QStringLiteral("《自动续费协议》");
const QColor kContentColor = QColor::fromRgba(0xFFDADADA);
const QColor kLoginLinkColor = QColor::fromRgba(0xFF30D876);

const QString kConsentText = QStringLiteral(
    "感谢您对Vrel加速器的支持!\n依据监管要求，特向您说明如下：\n1.为了向您提供网络加速的基本功能，需要您授权我们使用设备的虚拟网络功"
    "能，您在使用我们提供的网络通道时，我们不会收集及储存任何您的私人信息\n2.未经您的同意，我们不会从第三方处获取、共享或者提供您的信息"
    "\n您可阅读《隐私政策》和《用户协议》了解详细信息。如您同意，请点击“同意”接受我们的服务");
const QString kRetainText = QStringLiteral("您需要同意本《隐私政策》及《用户协议》，才能使用Vrel加速器全部功能");
const QString kLoginAgreementText =
    QStringLiteral("为了更好地保障您的合法权益，请您阅读并同意以下协议。您已阅读并同意《隐私政策》、《用户协议》");
const QString kAuthCodeText = QStringLiteral(
    "1.请确认手机号输入正确\n2.请确认手机号为中国大陆号码\n3.请确认手机卡信号强度\n4.查看短信垃圾箱，验证码可能被拦截\n5.确保手"
    "机号未停机\n6.手机漫游时短信可能延迟约3分钟\n7.多次收不到?不要重复尝试，请联系客服协助");

using Json = nlohmann::ordered_json;

// Completes after the event loop has run once.
QCoro::Task<> nextEventLoopTurn()
{
    // The completion is resolved by a queued call, so the awaiting coroutine resumes only after
    // the event loop has processed what was already pending.
    auto done = Completion<void>::create();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done->complete(); }, Qt::QueuedConnection);
    co_await done->wait();
}

DialogContentWidget paragraph(const QString &html, int pixelSize, const QColor &linkColor)
{
    // The paragraph is shown through the AgreementText body, which receives the HTML together with
    // the font size, the fixed content colour and the link colour of the caller's theme.
    return DialogContentWidget{CommonDialogCatalogue::agreementTextBody(),
                               {{QStringLiteral("html"), html},
                                {QStringLiteral("pixelSize"), pixelSize},
                                {QStringLiteral("textColor"), kContentColor},
                                {QStringLiteral("linkTint"), linkColor}}};
}

// The answer of an agreement-style dialog: true for its confirm button, false
// for its cancel button, nullopt when it was closed some other way.
struct SystemAnswer {
    // Set by a button callback before it calls dismissSystem(). Closing the entry resumes
    // watchClose, which must then see the flag and leave the answer alone. Otherwise nullopt would
    // be completed before the button's own answer.
    bool buttonPressed = false;
    // Completed exactly once in normal use: by a button with true or false, or by watchClose with
    // nullopt.
    std::shared_ptr<Completion<std::optional<bool>>> done = Completion<std::optional<bool>>::create();
};

OverlayEntry *newestSystemEntry()
{
    // Scans from the newest entry backwards and returns the first System entry, or nullptr when
    // none is open; askSystem calls it right after showing, so it finds the card just shown.
    const auto open = OverlayService::instance().openEntries();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->kind() == OverlayEntry::System)
            return *it;
    }
    return nullptr;
}

// With a null entry nothing is awaited, so the answer becomes nullopt at once unless a button
// already answered.
QCoro::Task<> watchClose(QPointer<OverlayEntry> entry, std::shared_ptr<SystemAnswer> answer)
{
    if (!entry.isNull())
        co_await entry->result();
    if (!answer->buttonPressed)
        answer->done->complete(std::nullopt);
}

// Shows an agreement-style card, left-aligned, whose buttons close it and then answer; the caller
// awaits one of true (confirm), false (cancel) or nullopt (closed some other way).
QCoro::Task<std::optional<bool>> askSystem(QString title, DialogContentWidget content, QString cancelText,
                                           QString confirmText, std::optional<DialogColorTheme> theme)
{
    auto answer = std::make_shared<SystemAnswer>();
    std::function<void()> cancel = [answer] {
        answer->buttonPressed = true;
        CommonDialog::dismissSystem();
        answer->done->complete(false);
    };
    std::function<void()> confirm = [answer] {
        answer->buttonPressed = true;
        CommonDialog::dismissSystem();
        answer->done->complete(true);
    };
    CommonDialog::showSystemBaseDialog(cancel, cancelText, confirm, confirmText, std::move(content), title,
                                       SystemDialogOptions{.colorTheme = theme, .textAlign = Qt::AlignLeft});
    // Started without being awaited: the QCoro task runs until it suspends on the entry's result
    // and resumes by itself when the card closes.
    watchClose(newestSystemEntry(), answer);
    co_return co_await answer->done->wait();
}

QCoro::Task<> storeConsent()
{
    // A failed write is only logged; callers still treat the user as having agreed for this run.
    const bool stored = co_await SPUtils::setBool(kAgreementKey, true);
    if (!stored)
        Log::e(QStringLiteral("[CommonDialog] 同意协议写入失败"));
}

std::optional<bool> boolOf(const OverlayResult &result)
{
    // Only a value whose type is exactly bool counts; any other type or no result gives nullopt,
    // which callers turn into false.
    if (result && result->metaType() == QMetaType::fromType<bool>())
        return result->toBool();
    return std::nullopt;
}

std::optional<DialogDismissArea> dismissAreaOf(const OverlayResult &result)
{
    if (!result)
        return std::nullopt;
    if (result->metaType() == QMetaType::fromType<DialogDismissArea>())
        return result->value<DialogDismissArea>();
    // A QML body hands enum values over as integers.
    if (result->metaType() == QMetaType::fromType<int>()) {
        const int value = result->toInt();
        if (value >= DialogDismissArea::mask && value <= DialogDismissArea::other)
            return static_cast<DialogDismissArea>(value);
    }
    return std::nullopt;
}

Json action(const char *value)
{
    // The payload most events carry: an object with a single "action" field, e.g.
    // {"action":"agree"}.
    return Json{{"action", value}};
}

// Defaults describe a centred, animated card with the standard mask colour, back allowed and mask
// taps ignored; rows name only what differs.
FeatureDialogStyle row(FeatureDialog kind, const char *launcher, QRgb mask = 0xD8000000, bool sheet = false,
                       bool backBlocked = false,
                       FeatureDialogStyle::MaskTap maskTap = FeatureDialogStyle::MaskTap::nothing,
                       QVariant maskValue = {}, bool animated = true)
{
    FeatureDialogStyle style;
    style.kind = kind;
    style.launcher = QString::fromLatin1(launcher);
    style.mask = mask;
    style.sheet = sheet;
    style.backBlocked = backBlocked;
    style.maskTap = maskTap;
    style.maskValue = std::move(maskValue);
    style.animated = animated;
    return style;
}

// How each feature dialog is shown: mask colour (0xD8000000 unless named),
// sheet or centred, back request blocked, what a mask tap does, animated.
const std::vector<FeatureDialogStyle> &styles()
{
    using F = FeatureDialog;
    using MaskTap = FeatureDialogStyle::MaskTap;
    constexpr QRgb standard = 0xD8000000;
    // Built once on first use. Each FeatureDialog kind shown through showFeature needs a row here,
    // since style() has no fallback.
    static const std::vector<FeatureDialogStyle> table = {
        row(F::evaluate, "showEvaluateDialog"),
        row(F::storePraise, "showStorePraiseDialog"),
        row(F::pop, "showPopDialog"),
        row(F::update, "showUpdateDialog", standard, false, true),
        row(F::modelSelect, "showModelSelect", standard, true, false, MaskTap::closeWithoutResult),
        row(F::lineSelect, "showLineSelect", standard, true, false, MaskTap::closeWithoutResult),
        row(F::qrCodeHandle, "showQRCodeHandle", standard, false, true),
        row(F::share, "showShareBottomSheetDialog", 0xCC000000, true, false, MaskTap::closeWithoutResult),
        row(F::noFreeTime, "showNoFreeTimeDialog", standard, false, false, MaskTap::closeWithValue, QVariant(false)),
        row(F::memberEndTips, "showMemberEndTipsDialog"),
        row(F::memberExpiredTips, "showMemberExpiredTipsDialog"),
        row(F::giftClaim, "showGiftClaimDialog"),
        row(F::membershipCoupon, "showMembershipCouponDialog", 0xAD000000),
        row(F::payConfirm, "showPayConfirm", standard, false, false, MaskTap::closeWithValue,
            QVariantMap{{QStringLiteral("click"), QStringLiteral("3")}}),
        row(F::membershipExit, "showMembershipExitDialog", 0xB3000000, false, true),
        row(F::refundApplyReason, "showRefundApplyReasonDialog", standard, true, false, MaskTap::closeWithoutResult),
        row(F::newGuide, "showNewGuideCheckDialog", 0xAD000000, false, true, MaskTap::nothing, {}, false),
    };
    return table;
}

} // namespace

// ---- Hosted pages and links ----

const std::vector<CommonDialogCatalogue::HostedPage> &CommonDialogCatalogue::hostedPages()
{
    // One row per agreement: the exact link text, the site path and the web view title; both link
    // lookup and page opening search this list.
    static const std::vector<HostedPage> pages = {
        {kPrivacyLink, QStringLiteral("/file/privacy.html"), QStringLiteral("Vrel加速器隐私政策")},
        {kTermsLink, QStringLiteral("/file/terms.html"), QStringLiteral("Vrel加速器用户协议")},
        {kMembershipLink, QStringLiteral("/file/agreement.html"), QStringLiteral("Vrel加速器产品购买协议")},
        {kAutoRenewalLink, QStringLiteral("/file/auto-renewal.html"), QStringLiteral("Vrel加速器自动续费协议")},
    };
    return pages;
}

QString CommonDialogCatalogue::hostedPageUrl(const QString &path)
{
    const WebOrigins *origins = DependencyRegistry::instance().find<WebOrigins>();
    // A registered WebOrigins wins; without one the origin comes from the app setting
    // "web.origin".
    QString origin = origins != nullptr ? origins->h5BaseUrl() : AppSettings::instance().text("web.origin");
    // Trailing slashes are trimmed because every path starts with "/": an origin ending in "/"
    // joined with "/file/terms.html" gets one slash, not two.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin + path;
}

bool CommonDialogCatalogue::openHostedPage(const QString &path)
{
    // Only paths listed in hostedPages() open; the title comes from the same row. An unknown path
    // is logged and reported as false without navigating.
    for (const HostedPage &page : hostedPages()) {
        if (page.path == path) {
            jump2Page(QStringLiteral("/webView"),
                      QVariantMap{{QStringLiteral("url"), hostedPageUrl(path)}, {QStringLiteral("title"), page.title}});
            return true;
        }
    }
    Log::e(QStringLiteral("[CommonDialog] 未知的协议链接: ") + path);
    return false;
}

QString CommonDialogCatalogue::linkParagraph(const QString &text, const QStringList &linkTexts)
{
    // The text is escaped before anchors are inserted, so user-visible markup characters stay text
    // while the inserted anchors stay HTML. The link text is escaped the same way so it still
    // matches.
    QString html = text.toHtmlEscaped();
    for (const QString &linkText : linkTexts) {
        for (const HostedPage &page : hostedPages()) {
            if (page.linkText != linkText)
                continue;
            const QString escaped = linkText.toHtmlEscaped();
            // Every occurrence of the link text is replaced, and the href is the site path rather
            // than a full URL; the click comes back through AgreementLinks::open, which resolves
            // the path. Link texts with no row in hostedPages() stay plain text.
            html.replace(escaped, QStringLiteral("<a href=\"%1\">%2</a>").arg(page.path, escaped));
        }
    }
    // Newlines become line breaks after escaping, since the body renders HTML, where a bare
    // newline would collapse.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QUrl CommonDialogCatalogue::agreementTextBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/AgreementText.qml"));
}

QUrl CommonDialogCatalogue::authCodeTextBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/AuthCodeText.qml"));
}

// ---- Agreement-style dialogs ----

QCoro::Task<bool> CommonDialogCatalogue::showAgreement()
{
    // The theme is fixed before the first suspension, so the consent and retain cards share it.
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // Once consent is stored, the dialog is skipped entirely.
    if (SPUtils::getBool(kAgreementKey))
        co_return true;
    // Waiting one event-loop turn lets work queued at start-up run before the card opens.
    co_await nextEventLoopTurn();
    // (Initializer lists stay out of co_await expressions: g++ 12 cannot keep
    // their arrays across the suspension.)
    const QStringList links{kPrivacyLink, kTermsLink};
    DialogContentWidget content = paragraph(linkParagraph(kConsentText, links), 14, DialogPalette::of(theme).link);
    const std::optional<bool> agreed = co_await askSystem(QStringLiteral("温馨提示"), std::move(content),
                                                          QStringLiteral("不同意"), QStringLiteral("同意"), theme);
    // Closed without a button: no consent, no analytics event and no retain card.
    if (!agreed)
        co_return false;
    if (*agreed) {
        co_await storeConsent();
        // Device information is loaded only after consent is stored, and only when a
        // DeviceTracking service is registered.
        if (DeviceTracking *tracking = DependencyRegistry::instance().find<DeviceTracking>()) {
            try {
                co_await tracking->preload(true);
            } catch (...) {
                // The consent stands; the device information is read later.
                Log::e(QStringLiteral("[CommonDialog] 埋点设备信息预加载失败: ") +
                       describeError(std::current_exception()));
            }
        }
        reportEvent(EventConst::policyAction, action("agree"));
        co_return true;
    }
    // Cancelling the first card does not end the flow: the retain card gives one more chance, and
    // its answer becomes this call's answer.
    Log::i(QStringLiteral("[CommonDialog] 用户同意协议页面不同意：弹出挽留页面"));
    reportEvent(EventConst::policyAction, action("disagree"));
    co_return co_await _showRetainDialog(theme);
}

QCoro::Task<bool> CommonDialogCatalogue::_showRetainDialog(DialogColorTheme theme)
{
    const QStringList links{kPrivacyLink, kTermsLink};
    DialogContentWidget content = paragraph(linkParagraph(kRetainText, links), 14, DialogPalette::of(theme).link);
    const std::optional<bool> agreed = co_await askSystem(QStringLiteral("温馨提醒"), std::move(content),
                                                          QStringLiteral("不同意"), QStringLiteral("同意"), theme);
    if (!agreed)
        co_return false;
    // On agree the event is reported before consent is stored; on cancel or any other close
    // nothing is stored and the answer is false.
    if (*agreed) {
        reportEvent(EventConst::policyRetentionAction, action("agree"));
        co_await storeConsent();
        co_return true;
    }
    reportEvent(EventConst::policyRetentionAction, action("disagree"));
    co_return false;
}

QCoro::Task<bool> CommonDialogCatalogue::showLoginAgreement()
{
    // Unlike showAgreement, nothing is read or stored here, so it asks every time. The link colour
    // is fixed and the theme is left to CommonDialog; any close other than confirm counts as not
    // accepted.
    const QStringList links{kPrivacyLink, kTermsLink};
    DialogContentWidget content = paragraph(linkParagraph(kLoginAgreementText, links), 14, kLoginLinkColor);
    const std::optional<bool> accepted = co_await askSystem(QStringLiteral("用户协议及隐私保护"), std::move(content),
                                                            QStringLiteral("不同意"), QStringLiteral("同意"), std::nullopt);
    co_return accepted.value_or(false);
}

QCoro::Task<bool> CommonDialogCatalogue::showSubscription(bool autoRenewal)
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // The membership agreement is always linked; with autoRenewal the auto-renewal agreement is
    // appended to the text and linked as well. Any close other than confirm means not confirmed.
    QString text = QStringLiteral("我已阅读并同意") + kMembershipLink;
    QStringList links{kMembershipLink};
    if (autoRenewal) {
        text += kAutoRenewalLink;
        links.append(kAutoRenewalLink);
    }
    DialogContentWidget content = paragraph(linkParagraph(text, links), 13, DialogPalette::of(theme).link);
    const std::optional<bool> confirmed = co_await askSystem(QStringLiteral("确认开通"), std::move(content),
                                                             QStringLiteral("取消"), QStringLiteral("开通"), theme);
    co_return confirmed.value_or(false);
}

// ---- Help, errors, messages ----

void CommonDialogCatalogue::showAuthCode()
{
    BaseDialogOptions options;
    // The card's cancel button is the customer-service entry. With no SupportPages registered it
    // only logs; the confirm button has no callback and just closes.
    options.cancelPressed = [] {
        SupportPages *support = DependencyRegistry::instance().find<SupportPages>();
        if (support == nullptr) {
            Log::e(QStringLiteral("[CommonDialog] 客服入口暂不可用"));
            return;
        }
        // Opened detached so the button returns at once; a failure to open is logged.
        vrel::async::startDetached(support->openCustomerService(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[CommonDialog] 打开客服失败: ") + describeError(e));
        });
    };
    options.contentWidget = DialogContentWidget{authCodeTextBody(), {{QStringLiteral("text"), kAuthCodeText}}};
    options.textAlign = Qt::AlignLeft;
    CommonDialog::showBaseDialog(QStringLiteral("联系客服"), {}, QStringLiteral("我知道了"),
                                 QStringLiteral("收不到验证码解决办法"), std::move(options));
}

QCoro::Task<bool> CommonDialogCatalogue::showErrorRetryDialog(QString title, QString cancelText, QString confirmText,
                                                              QString content)
{
    SyncDialogOptions options;
    // A back request cannot close the card. Only the confirm button counts as retry; the cancel
    // button, the close button or a result of another type give false.
    options.backType = OverlayDialog::Back::block;
    options.cancelString = cancelText;
    options.content = content;
    const DialogDismissArea area = co_await CommonDialog::showSyncBaseDialog(confirmText, title, std::move(options));
    co_return area == DialogDismissArea::confirmButton;
}

QCoro::Task<> CommonDialogCatalogue::showErrorContactDialog(QString title)
{
    SyncDialogOptions options;
    options.backType = OverlayDialog::Back::block;
    options.cancelString = QStringLiteral("取消");
    const DialogDismissArea area =
        co_await CommonDialog::showSyncBaseDialog(QStringLiteral("查看帮助"), title, std::move(options));
    // Help opens only for the confirm button, and only when a SupportPages service is registered.
    if (area != DialogDismissArea::confirmButton)
        co_return;
    SupportPages *support = DependencyRegistry::instance().find<SupportPages>();
    if (support == nullptr) {
        Log::e(QStringLiteral("[CommonDialog] 帮助页暂不可用"));
        co_return;
    }
    co_await support->openHelp();
}

CommonDialogCatalogue::Amount CommonDialogCatalogue::redemptionAmount(int hours)
{
    // Whole days only when the hours make whole days; otherwise the hours, so
    // that the message never shows less time than was granted.
    if (hours > 24 && hours % 24 == 0)
        return {hours / 24, QStringLiteral("天")};
    return {hours, QStringLiteral("小时")};
}

QCoro::Task<bool> CommonDialogCatalogue::showRedemptionSuccessDialog(int hours)
{
    const Amount amount = redemptionAmount(hours);
    const QString lead = QStringLiteral("<span style=\"font-size:14px; color:#dadada; font-weight:600\">%1</span>");
    const QString value = QStringLiteral("<span style=\"font-size:20px; color:#30d876; font-weight:600\">%1</span>");
    // The lead text and the value are styled separately, and the amount and its unit are each
    // wrapped in the value style.
    const QString content = lead.arg(QStringLiteral("恭喜您获得")) + value.arg(amount.amount) +
                            value.arg(amount.unit) + lead.arg(QStringLiteral("加速时长"));
    // The icon card has a single confirm button, no mask dismiss and no animation; the controller
    // goes with the overlay entry through `owned`.
    auto *controller = new DialogIconController(QStringLiteral("兑换成功"), content, QStringLiteral("确认"));

    OverlayDialog dialog;
    dialog.body = CommonDialog::iconDialogBody();
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.maskDismiss = false;
    dialog.animated = false;
    dialog.owned = {controller};
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    // Whatever the result, the card counts as acknowledged, so the call always returns true once
    // it closes.
    co_await entry->result();
    co_return true;
}

QCoro::Task<bool> CommonDialogCatalogue::showNewGuideCheckDialog()
{
    // A finished guide skips both the dialog and the popup scheduling below.
    if (SPUtils::getBool(kGuideKey))
        co_return true;
    const OverlayResult raw = co_await showFeature(FeatureDialog::newGuide, QVariantMap());
    const bool finished = boolOf(raw).value_or(false);
    if (finished) {
        // Stored detached, so a slow or failed write never holds up the caller; a failure is only
        // logged.
        vrel::async::startDetached(SPUtils::setBool(kGuideKey, true), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[CommonDialog] isFinishedNewGuide 写入失败: ") + describeError(e));
        });
    }
    // Popups queued for the main route are handed on after the guide closes, whether or not it was
    // finished.
    if (PopupScheduler *popups = DependencyRegistry::instance().find<PopupScheduler>())
        popups->handlePop(QStringLiteral("/main"));
    co_return finished;
}

// ---- Feature dialogs ----

const FeatureDialogStyle &CommonDialogCatalogue::style(FeatureDialog kind)
{
    for (const FeatureDialogStyle &row : styles()) {
        if (row.kind == kind)
            return row;
    }
    // A kind without a row in styles() is treated as impossible.
    Q_UNREACHABLE();
}

QCoro::Task<OverlayResult> CommonDialogCatalogue::showFeature(FeatureDialog kind, QVariantMap arguments)
{
    const FeatureDialogStyle &row = style(kind);
    DialogBodies *bodies = DependencyRegistry::instance().find<DialogBodies>();
    // The QML body and its properties depend on the kind and the arguments. With no DialogBodies
    // registered, or no body for this kind, the dialog is not shown: the failure is logged and the
    // result is nullopt.
    std::optional<DialogBody> found = bodies != nullptr ? bodies->dialogBody(kind, arguments) : std::nullopt;
    if (!found) {
        Log::e(QStringLiteral("[CommonDialog] ") + row.launcher + QStringLiteral(" 的弹窗内容尚不可用"));
        co_return std::nullopt;
    }
    DialogBody body = std::move(*found);

    OverlayDialog dialog;
    dialog.body = body.source;
    dialog.properties = body.properties;
    dialog.owned = body.owned;
    dialog.maskColor = QColor::fromRgba(row.mask);
    // Sheet rows sit at the bottom, centred horizontally; all other rows are centred in the
    // window.
    dialog.alignment = row.sheet ? (Qt::AlignBottom | Qt::AlignHCenter) : Qt::AlignCenter;
    dialog.back = row.backBlocked ? OverlayDialog::Back::block : OverlayDialog::Back::close;
    dialog.animated = row.animated;
    // The mask-tap handler is built before the entry exists, so it shares this pointer and reads
    // the entry when tapped. Being a QPointer, it turns null if the entry is destroyed, and a late
    // tap then does nothing.
    auto shown = std::make_shared<QPointer<OverlayEntry>>();
    switch (row.maskTap) {
    case FeatureDialogStyle::MaskTap::nothing:
        dialog.maskDismiss = false;
        break;
    case FeatureDialogStyle::MaskTap::closeWithoutResult:
        dialog.maskDismiss = true;
        break;
    case FeatureDialogStyle::MaskTap::closeWithValue: {
        dialog.maskDismiss = false;
        // The row's value becomes the dialog's result, so the caller cannot tell a mask tap from a
        // body that returns the same value. Example: the noFreeTime row closes with false, the
        // same as cancel.
        const QVariant value = row.maskValue;
        dialog.onMaskTap = [shown, value] {
            if (!shown->isNull())
                (*shown)->close(value);
        };
        break;
    }
    }
    // The pointer is filled right after show, before any tap can be handled, and the raw result,
    // possibly nullopt, is passed through to the caller.
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    *shown = entry;
    co_return co_await entry->result();
}

QCoro::Task<std::optional<DialogDismissArea>> CommonDialogCatalogue::showEvaluateDialog(int minutes)
{
    const QVariantMap arguments{{QStringLiteral("minutes"), minutes}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::evaluate, arguments);
    // nullopt when the body returned nothing recognised as a dismiss area, including the
    // missing-body case.
    co_return dismissAreaOf(raw);
}

QCoro::Task<bool> CommonDialogCatalogue::showStorePraiseDialog()
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    reportEvent(EventConst::fiveStarPopupView);
    const QVariantMap arguments{{QStringLiteral("colorTheme"), QVariant::fromValue(theme)}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::storePraise, arguments);
    // Only the confirm button counts as praise; every other close is reported as "cancel".
    const bool praise = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::fiveStarPopupClick, action(praise ? "jump" : "cancel"));
    co_return praise;
}

QCoro::Task<> CommonDialogCatalogue::showPopDialog(std::function<void()> onClose, std::function<void()> onLeft,
                                                   std::function<void()> onRight, QVariant popup)
{
    // The three callbacks travel to the body inside QVariants; the dialog's own result is ignored.
    const QVariantMap arguments{{QStringLiteral("popup"), popup},
                                {QStringLiteral("onClose"), QVariant::fromValue(onClose)},
                                {QStringLiteral("onLeft"), QVariant::fromValue(onLeft)},
                                {QStringLiteral("onRight"), QVariant::fromValue(onRight)}};
    co_await showFeature(FeatureDialog::pop, arguments);
}

QCoro::Task<DialogDismissArea> CommonDialogCatalogue::showUpdateDialog(QVariant model)
{
    const QVariantMap arguments{{QStringLiteral("model"), model}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::update, arguments);
    // No recognised area (no body, back request, a close from outside) is reported as a mask tap.
    co_return dismissAreaOf(raw).value_or(DialogDismissArea::mask);
}

QCoro::Task<std::optional<int>> CommonDialogCatalogue::showModelSelect(int currentMode)
{
    const QVariantMap arguments{{QStringLiteral("mode"), currentMode}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::modelSelect, arguments);
    // The selected mode is accepted as int or qlonglong, since a QML body may hand a number back
    // as either; anything else means no selection.
    if (raw && (raw->metaType() == QMetaType::fromType<int>() || raw->metaType() == QMetaType::fromType<qlonglong>()))
        co_return raw->toInt();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showLineSelect()
{
    co_return co_await showFeature(FeatureDialog::lineSelect, QVariantMap());
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showQRCodeHandle(QString title, QString subtitle,
                                                                            QString address, QVariant kind)
{
    const QVariantMap arguments{{QStringLiteral("title"), title},
                                {QStringLiteral("subtitle"), subtitle},
                                {QStringLiteral("address"), address},
                                {QStringLiteral("kind"), kind}};
    co_return co_await showFeature(FeatureDialog::qrCodeHandle, arguments);
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showShareBottomSheetDialog(bool showWechat)
{
    const QVariantMap arguments{{QStringLiteral("showWechat"), showWechat}};
    co_return co_await showFeature(FeatureDialog::share, arguments);
}

QCoro::Task<bool> CommonDialogCatalogue::showNoFreeTimeDialog()
{
    reportEvent(EventConst::noTimePopupView);
    const OverlayResult raw = co_await showFeature(FeatureDialog::noFreeTime, QVariantMap());
    // Closed without a boolean (back request, closed from outside): not bought.
    const bool buy = boolOf(raw).value_or(false);
    // A mask tap closes with false through the style row, so it is reported as "cancel", like the
    // cancel button.
    reportEvent(EventConst::noTimePopupClick, action(buy ? "jump" : "cancel"));
    co_return buy;
}

QCoro::Task<bool> CommonDialogCatalogue::showMemberEndTipsDialog(int days)
{
    reportEvent(EventConst::adventPopupDisplay);
    const QVariantMap arguments{{QStringLiteral("days"), days}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::memberEndTips, arguments);
    // Only the confirm button counts as renewing; the expired-tips dialog below uses the same
    // rule.
    const bool renew = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::adventPopupClick, action(renew ? "jump" : "cancel"));
    co_return renew;
}

QCoro::Task<bool> CommonDialogCatalogue::showMemberExpiredTipsDialog(int days)
{
    reportEvent(EventConst::expiredPopupDisplay);
    const QVariantMap arguments{{QStringLiteral("days"), days}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::memberExpiredTips, arguments);
    const bool renew = dismissAreaOf(raw) == DialogDismissArea::confirmButton;
    reportEvent(EventConst::expiredPopupClick, action(renew ? "jump" : "cancel"));
    co_return renew;
}

QCoro::Task<bool> CommonDialogCatalogue::showGiftClaimDialog(int duration, bool automatic)
{
    reportEvent(EventConst::giftClaimPopupView, Json{{"is_auto", automatic}});
    const QVariantMap arguments{{QStringLiteral("duration"), duration}, {QStringLiteral("automatic"), automatic}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::giftClaim, arguments);
    // Closed without a boolean: not claimed.
    const bool claim = boolOf(raw).value_or(false);
    // Reported as "receive" only when the body closed with true.
    reportEvent(EventConst::giftClaimPopupClick, action(claim ? "receive" : "cancel"));
    co_return claim;
}

QCoro::Task<> CommonDialogCatalogue::showMembershipCouponDialog(QVariant activity)
{
    const QVariantMap arguments{{QStringLiteral("activity"), activity}};
    co_await showFeature(FeatureDialog::membershipCoupon, arguments);
}

QCoro::Task<QVariantMap> CommonDialogCatalogue::showPayConfirm(QString price)
{
    // The theme travels as an argument because the body draws its own card.
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // The overlay gives a body the full width; the body places its card at
    // alignX (-1 left .. 1 right).
    const QVariantMap arguments{{QStringLiteral("price"), price},
                                {QStringLiteral("colorTheme"), QVariant::fromValue(theme)},
                                {QStringLiteral("alignX"), 0.5}};
    const OverlayResult raw = co_await showFeature(FeatureDialog::payConfirm, arguments);
    // The map the body returns is passed on. A mask tap gives the style row's map with "click" set
    // to "3", and any non-map result an empty map.
    if (raw && raw->metaType() == QMetaType::fromType<QVariantMap>())
        co_return raw->toMap();
    co_return QVariantMap{};
}

QCoro::Task<DialogDismissArea> CommonDialogCatalogue::showMembershipExitDialog()
{
    const OverlayResult raw = co_await showFeature(FeatureDialog::membershipExit, QVariantMap());
    // Without a recognised area the exit dialog reports `other`, unlike the update dialog, which
    // reports `mask`.
    co_return dismissAreaOf(raw).value_or(DialogDismissArea::other);
}

QCoro::Task<std::optional<QVariant>> CommonDialogCatalogue::showRefundApplyReasonDialog(QVariant current)
{
    const QVariantMap arguments{{QStringLiteral("current"), current}};
    co_return co_await showFeature(FeatureDialog::refundApplyReason, arguments);
}

// ---- AgreementLinks ----

AgreementLinks &AgreementLinks::instance()
{
    // Created on first use and never deleted, so the pointer handed to QML stays valid for the
    // life of the process.
    static AgreementLinks *links = new AgreementLinks();
    return *links;
}

AgreementLinks *AgreementLinks::create(QQmlEngine *, QJSEngine *)
{
    AgreementLinks *links = &instance();
    // C++ ownership stops the QML engine from deleting this shared object when it drops its
    // reference; every engine gets the same instance.
    QJSEngine::setObjectOwnership(links, QJSEngine::CppOwnership);
    return links;
}

void AgreementLinks::open(const QString &link)
{
    // The link is the href that linkParagraph wrote, a site path; whether it opened is dropped,
    // since unknown paths are already logged.
    CommonDialogCatalogue::openHostedPage(link);
}
