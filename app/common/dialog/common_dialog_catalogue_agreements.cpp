// CommonDialogCatalogue: the agreement-style dialogs (consent with its
// retention dialog, the login agreement, the purchase agreement confirmation),
// the hosted agreement pages their paragraphs link to, and AgreementLinks.

#include "common/dialog/common_dialog_catalogue.h"

#include "core/dependency_registry.h"
#include "core/event_const.h"
#include "core/seams/service_domains.h"
#include "core/seams/usage_events.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/agreement_key.h"
#include "utils/app_settings.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/completion.h"
#include "vrel_async/errors.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QMetaObject>
#include <QPointer>

using vrel::async::Completion;
using vrel::async::describeError;

namespace {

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

using Json = nlohmann::ordered_json;

// Completes after the event loop has run once.
QCoro::Task<> nextEventLoopTurn()
{
    // Queues a call on the application object and waits for it, so the coroutine resumes only
    // after the event loop has handled what was already pending.
    auto done = Completion<void>::create();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done->complete(); }, Qt::QueuedConnection);
    co_await done->wait();
}

// Builds the content element that every agreement-style dialog shows: the AgreementText body, fed
// the given HTML, pixel size and link tint, with one fixed text colour for all of them.
DialogContentWidget paragraph(const QString &html, int pixelSize, const QColor &linkColor)
{
    return DialogContentWidget{CommonDialogCatalogue::agreementTextBody(),
                               {{QStringLiteral("html"), html},
                                {QStringLiteral("pixelSize"), pixelSize},
                                {QStringLiteral("textColor"), kContentColor},
                                {QStringLiteral("linkTint"), linkColor}}};
}

// The answer of an agreement-style dialog: true for its confirm button, false
// for its cancel button, nullopt when it was closed some other way.
struct SystemAnswer {
    // Set by a button before that button dismisses the dialog, so that watchClose, resuming when
    // the entry closes, sees it and leaves the answer alone. Without it, a button press would be
    // followed by a second completion with nullopt.
    bool buttonPressed = false;
    std::shared_ptr<Completion<std::optional<bool>>> done = Completion<std::optional<bool>>::create();
};

// Walks openEntries from the back and returns the last entry of System kind, or null if there is
// none.
OverlayEntry *newestSystemEntry()
{
    const auto open = OverlayService::instance().openEntries();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->kind() == OverlayEntry::System)
            return *it;
    }
    return nullptr;
}

// Waits for the entry to close. If no button answered by then, the dialog was closed another way
// and the answer becomes nullopt. A null entry answers nullopt at once.
QCoro::Task<> watchClose(QPointer<OverlayEntry> entry, std::shared_ptr<SystemAnswer> answer)
{
    if (!entry.isNull())
        co_await entry->result();
    if (!answer->buttonPressed)
        answer->done->complete(std::nullopt);
}

// Shows one left-aligned system dialog and turns its outcome into an optional bool: false for
// cancel, true for confirm, nullopt for any other close.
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
    // The entry is looked up right after the dialog is shown. The watcher is not awaited: it only
    // completes the shared answer, which the line below waits on.
    watchClose(newestSystemEntry(), answer);
    co_return co_await answer->done->wait();
}

QCoro::Task<> storeConsent()
{
    // A failed write is only logged. The caller still treats consent as given for this run, but
    // the next showAgreement will ask again, since the key was not stored.
    const bool stored = co_await SPUtils::setBool(kAgreementKey, true);
    if (!stored)
        Log::e(QStringLiteral("[CommonDialog] 同意协议写入失败"));
}

} // namespace

// ---- Hosted pages and links ----

const std::vector<CommonDialogCatalogue::HostedPage> &CommonDialogCatalogue::hostedPages()
{
    // Link text, path and page title. These four paths are the only ones openHostedPage accepts,
    // and the only link texts linkParagraph turns into links.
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
    // Without a registered WebOrigins, the origin comes from the app settings.
    QString origin = origins != nullptr ? origins->h5BaseUrl() : AppSettings::instance().webOrigin();
    // Every trailing slash is dropped because each path starts with one. For example, an origin
    // ending in "/" plus "/file/terms.html" yields a single slash between them.
    while (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin + path;
}

bool CommonDialogCatalogue::openHostedPage(const QString &path)
{
    for (const HostedPage &page : hostedPages()) {
        if (page.path == path) {
            // The page is read before the dialog that links to it is answered:
            // it shows above the dialog, which comes back when it closes.
            OverlayService::instance().showPageAbove(
                RouteNames::webView,
                QVariantMap{{QStringLiteral("url"), hostedPageUrl(path)}, {QStringLiteral("title"), page.title}});
            return true;
        }
    }
    // Unknown paths open nothing. AgreementLinks::open ignores this false, so the log line is the
    // only trace.
    Log::e(QStringLiteral("[CommonDialog] 未知的协议链接: ") + path);
    return false;
}

QString CommonDialogCatalogue::linkParagraph(const QString &text, const QStringList &linkTexts)
{
    // The text is escaped first, and each link text is escaped the same way before searching, so
    // link texts with special characters still match. The href holds the raw path. A link text
    // given twice, or with no hosted page, adds nothing further.
    QString html = text.toHtmlEscaped();
    for (const QString &linkText : linkTexts) {
        for (const HostedPage &page : hostedPages()) {
            if (page.linkText != linkText)
                continue;
            const QString escaped = linkText.toHtmlEscaped();
            html.replace(escaped, QStringLiteral("<a href=\"%1\">%2</a>").arg(page.path, escaped));
        }
    }
    // This runs after the links are inserted. Escaping leaves newlines untouched, so they are
    // still there to become breaks.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

QUrl CommonDialogCatalogue::agreementTextBody()
{
    return QUrl(QStringLiteral("qrc:/Vrel/common/dialog/widget/AgreementText.qml"));
}

// ---- Agreement-style dialogs ----

QCoro::Task<bool> CommonDialogCatalogue::showAgreement()
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // Once consent is stored, the dialog is never shown again and the answer is true.
    if (SPUtils::getBool(kAgreementKey))
        co_return true;
    // Showing waits one turn of the event loop before the dialog opens.
    co_await nextEventLoopTurn();
    // (Initializer lists stay out of co_await expressions: g++ 12 cannot keep
    // their arrays across the suspension.)
    const QStringList links{kPrivacyLink, kTermsLink};
    DialogContentWidget content = paragraph(linkParagraph(kConsentText, links), 14, DialogPalette::of(theme).link);
    const std::optional<bool> agreed = co_await askSystem(QStringLiteral("温馨提示"), std::move(content),
                                                          QStringLiteral("不同意"), QStringLiteral("同意"), theme);
    // A dialog closed without either button counts as a refusal, but it reports no event and skips
    // the retention dialog.
    if (!agreed)
        co_return false;
    if (*agreed) {
        co_await storeConsent();
        // Preloading happens only when a DeviceTracking is registered. It runs after consent is
        // stored and before the agree event is reported.
        if (DeviceTracking *tracking = DependencyRegistry::instance().find<DeviceTracking>()) {
            try {
                co_await tracking->preload(true);
            } catch (...) {
                // The consent stands; the device information is read later.
                Log::e(QStringLiteral("[CommonDialog] 埋点设备信息预加载失败: ") +
                       describeError(std::current_exception()));
            }
        }
        reportEvent(EventConst::policyAction, eventAction("agree"));
        co_return true;
    }
    Log::i(QStringLiteral("[CommonDialog] 用户同意协议页面不同意：弹出挽留页面"));
    reportEvent(EventConst::policyAction, eventAction("disagree"));
    // After a refusal, the retention dialog's answer becomes this call's result.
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
    if (*agreed) {
        // Unlike showAgreement, this path reports before storing and does no device-tracking
        // preload.
        reportEvent(EventConst::policyRetentionAction, eventAction("agree"));
        co_await storeConsent();
        co_return true;
    }
    reportEvent(EventConst::policyRetentionAction, eventAction("disagree"));
    co_return false;
}

QCoro::Task<bool> CommonDialogCatalogue::showLoginAgreement()
{
    const QStringList links{kPrivacyLink, kTermsLink};
    // Uses a fixed link colour and no colour theme. The answer is only returned and never stored
    // as consent.
    DialogContentWidget content = paragraph(linkParagraph(kLoginAgreementText, links), 14, kLoginLinkColor);
    const std::optional<bool> accepted =
        co_await askSystem(QStringLiteral("用户协议及隐私保护"), std::move(content), QStringLiteral("不同意"),
                           QStringLiteral("同意"), std::nullopt);
    // A dialog closed without a button counts as not accepted.
    co_return accepted.value_or(false);
}

QCoro::Task<bool> CommonDialogCatalogue::showSubscription(bool autoRenewal)
{
    const DialogColorTheme theme = CommonDialog::resolveColorTheme();
    // The auto-renewal link text follows the membership one directly, and each becomes a link.
    // Text here is 13 pixels, against 14 in the other dialogs.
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

// ---- AgreementLinks ----

AgreementLinks::AgreementLinks(QObject *parent) : QObject(parent) {}

AgreementLinks *AgreementLinks::create(QQmlEngine *, QJSEngine *)
{
    // QML gets the registry's instance, which must be registered. CppOwnership keeps the JS engine
    // from deleting an object the composition root owns.
    AgreementLinks *links = &DependencyRegistry::instance().required<AgreementLinks>();
    QJSEngine::setObjectOwnership(links, QJSEngine::CppOwnership);
    return links;
}

void AgreementLinks::open(const QString &link)
{
    // Paths outside hostedPages are logged and ignored by openHostedPage, so a tapped link never
    // opens an arbitrary address.
    CommonDialogCatalogue::openHostedPage(link);
}
