/*
 * Backs the update dialog. UpdateDialogBodies answers only FeatureDialog::update, making an
 * UpdateDialogController from the "model" argument map and giving the page that controller as its
 * `controller` property. tapUpdate picks an address with downloadAddress, checks it with
 * isBrowserAddress, swaps in the settings fallback when allowed, and opens it through ClickTargets
 * looked up at each tap. tapClose closes only the optional form.
 */
#include "pages/update/update_dialog_controller.h"

#include "common/dialog/dialog_dismiss_area.h"
#include "common/toast_utils.h"
#include "core/seams/support_pages.h"
#include "utils/app_settings.h"
#include "utils/log.h"

#include <QUrl>

namespace {

const QString kTag = QStringLiteral("[DialogUpdateWidget] ");
// The click type of a target for the system browser.
constexpr int kSystemBrowser = 2;

} // namespace

UpdateDialogController::UpdateDialogController(NewVersionModel model, Lookup<ClickTargets> targets, QObject *parent)
    : OverlayBodyController(parent), _model(std::move(model)), _targets(std::move(targets))
{
}

QString UpdateDialogController::versionText() const
{
    // A missing target version gives just "V".
    return QStringLiteral("V") + _model.targetVersion.value_or(QString());
}

std::optional<QString> UpdateDialogController::downloadAddress(const NewVersionModel &model, const QString &fallback)
{
    // A present but empty targetUrl falls through to the fallback, just as an absent one does.
    if (model.targetUrl && !model.targetUrl->isEmpty())
        return *model.targetUrl;
    if (!fallback.isEmpty())
        return fallback;
    return std::nullopt;
}

bool UpdateDialogController::isBrowserAddress(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
           !url.host().isEmpty();
}

void UpdateDialogController::tapUpdate()
{
    const QString fallback = AppSettings::instance().updateDownloadUrl();
    std::optional<QString> address = downloadAddress(_model, fallback);
    if (!address) {
        showToast(QStringLiteral("下载链接为空"));
        return;
    }
    if (!isBrowserAddress(*address)) {
        // The browser never gets this address; a mandatory dialog cannot be
        // closed, so the user is told and led to the download page instead.
        Log::e(kTag + QStringLiteral("下载链接不是网页地址: ") + *address);
        // The fallback replaces the address only when it differs from the rejected one and is
        // itself a browser address; e.g. an empty targetUrl with a non-web fallback makes the
        // fallback the address, it equals the fallback, and only the toast shows.
        if (*address == fallback || !isBrowserAddress(fallback)) {
            showToast(QStringLiteral("下载链接无效，请前往官网下载"));
            return;
        }
        showToast(QStringLiteral("下载链接无效，已为您打开官网下载页"));
        address = fallback;
    }
    // Asked at each tap because the click targets are registered after the dialog bodies; when
    // none is found the address is only logged.
    ClickTargets *targets = _targets();
    if (targets == nullptr) {
        Log::e(kTag + QStringLiteral("无法打开下载链接: ") + *address);
        return;
    }
    Log::i(kTag + QStringLiteral("打开下载链接: ") + *address);
    targets->followClickTarget(kSystemBrowser, *address, 0);
}

void UpdateDialogController::tapClose()
{
    if (closable())
        closeWith(QVariant::fromValue(DialogDismissArea::cancelButton));
}

UpdateDialogBodies::Parts UpdateDialogBodies::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{Lookup<ClickTargets>::in(registry)};
}

UpdateDialogBodies::UpdateDialogBodies(Parts parts) : _parts(std::move(parts)) {}

std::optional<DialogBody> UpdateDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    // Any other dialog kind gets no body here.
    if (kind != FeatureDialog::update)
        return std::nullopt;
    auto *controller = new UpdateDialogController(
        NewVersionModel::fromVariantMap(arguments.value(QStringLiteral("model")).toMap()), _parts.targets);
    return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/update/DialogUpdateWidget.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                      {controller}};
}

#include "moc_update_dialog_controller.cpp"
