/*
 * Shows the desktop "更多" dialog and carries out the choice through the system. share puts a
 * ShareMoreController into an overlay and awaits its result. It maps "browser" or "mail" to a
 * Target, and carryOut builds the address with targetAddress and hands it to the opener. The
 * controller uses the same targetAddress to tell whether the browser entry may be taken.
 */
#include "pages/share/desktop_share_sheet.h"

#include "common/dialog/overlay_service.h"
#include "core/seams/platform.h"
#include "utils/log.h"

#include <QDesktopServices>

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("[DesktopShareSheet] ");
const QString kBrowser = QStringLiteral("browser");
const QString kMail = QStringLiteral("mail");

// An opener from the registry takes precedence; QDesktopServices is used only when none is
// registered.
bool openWithSystem(const QUrl &url, UrlOpener *opener)
{
    if (opener != nullptr)
        return opener->openUrl(url);
    return QDesktopServices::openUrl(url);
}

bool isWebLink(const QUrl &url)
{
    // A host is required, so a bare "https:" or a relative path is refused even with the right
    // scheme.
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

DesktopShareSheet::Parts DesktopShareSheet::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{Lookup<UrlOpener>::in(registry)};
}

QCoro::Task<bool> DesktopShareSheet::share(QString text, Parts parts)
{
    auto *controller = new ShareMoreController(text);
    OverlayDialog dialog;
    dialog.body = QUrl(QStringLiteral("qrc:/Vrel/pages/share/DialogShareMoreWidget.qml"));
    dialog.properties = {{QStringLiteral("controller"), QVariant::fromValue(controller)}};
    dialog.owned = {controller};
    // The controller is both the page's "controller" property and listed in the dialog's owned
    // objects.
    OverlayEntry *entry = OverlayService::instance().show(std::move(dialog));
    const OverlayResult chosen = co_await entry->result();
    // No result, or any value other than the two names, ends the share with false.
    const QString target = chosen ? chosen->toString() : QString();
    if (target == kBrowser) {
        // carryOut may throw; the exception leaves share to its caller.
        carryOut(Target::browser, text, parts);
        co_return true;
    }
    if (target == kMail) {
        carryOut(Target::mail, text, parts);
        co_return true;
    }
    co_return false;
}

std::optional<QUrl> DesktopShareSheet::targetAddress(Target target, const QString &text)
{
    if (target == Target::browser) {
        const QUrl link(text, QUrl::StrictMode);
        return isWebLink(link) ? std::optional<QUrl>(link) : std::nullopt;
    }
    // The text is percent-encoded as UTF-8. Example: "a b" becomes "mailto:?body=a%20b".
    return QUrl(QStringLiteral("mailto:?body=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
}

void DesktopShareSheet::carryOut(Target target, const QString &text, Parts parts)
{
    const std::optional<QUrl> address = targetAddress(target, text);
    // Only the browser target can lack an address.
    if (!address)
        throw std::runtime_error("the link cannot be opened in a browser");
    if (!openWithSystem(*address, parts.opener())) {
        // Only the scheme is logged, never the shared text.
        Log::e(kTag + QStringLiteral("系统未能打开: ") + address->scheme());
        throw std::runtime_error("the system did not open the share target");
    }
    Log::d(kTag + QStringLiteral("已交给系统: ") + address->scheme());
}

ShareMoreController::ShareMoreController(QString text, QObject *parent)
    : OverlayBodyController(parent), _text(std::move(text))
{
}

bool ShareMoreController::canOpenInBrowser() const
{
    return DesktopShareSheet::targetAddress(DesktopShareSheet::Target::browser, _text).has_value();
}

void ShareMoreController::tapBrowser()
{
    // A tap is ignored when the text is no web link, the same check the canOpenInBrowser property
    // shows.
    if (canOpenInBrowser())
        closeWith(kBrowser);
}

void ShareMoreController::tapMail()
{
    closeWith(kMail);
}

void ShareMoreController::tapClose()
{
    // A dialog that is already closing is not closed a second time.
    if (!isClosing())
        entry()->closeWithoutResult();
}

#include "moc_desktop_share_sheet.cpp"
