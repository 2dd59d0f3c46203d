/*
 * Builds the QR dialog's controller and the factory that hands it out.
 * QrCodeDialogBodies::dialogBody answers only FeatureDialog::qrCodeHandle: it turns the argument
 * map into a DialogQRCodeHandleController and wraps it in a DialogBody that points the QML page at
 * it. The controller makes an embedded browser controller for every kind except qrCodePay. For the
 * login kind it also listens to that browser's closeRequested, so a callback address can close the
 * dialog with its code and state. The origins pointer is copied out of the browser parts before
 * they are moved into the browser, so browserClosing can still check hosts afterwards.
 */
#include "pages/qr_code/qr_code_dialog_controller.h"

#include "core/dependency_registry.h"
#include "core/seams/service_domains.h"
#include "pages/qr_code/wechat_login_callback.h"
#include "utils/log.h"

namespace {

const QString kTag = QStringLiteral("[DialogQRCodeHandleWidget] ");

} // namespace

const QUrl
    DialogQRCodeHandleController::kBrowserSource(QStringLiteral("qrc:/Vrel/features_shared/browser/VrelBrowser.qml"));

DialogQRCodeHandleController::DialogQRCodeHandleController(QString title, QString subtitle, QString url,
                                                           QRCodeType type, VrelBrowserController::Parts browserParts,
                                                           QUrl browserSource, QObject *parent)
    : OverlayBodyController(parent), _title(std::move(title)), _subtitle(std::move(subtitle)), _url(std::move(url)),
      _type(type), _origins(browserParts.bridge.origins), _browserSource(std::move(browserSource))
{
    // qrCodePay draws the code itself, so no browser is made and _browser stays null;
    // browserSource and browserSize report empty for it too.
    if (showsQrCode())
        return;
    // Only urlPayWeb opens the address as a pay page; the login kind opens it with the flag false.
    const bool payPage = _type == QRCodeType::urlPayWeb;
    _browser = new VrelBrowserController(std::move(browserParts),
                                         VrelBrowserController::Opening{QString(), _url, payPage}, this);
    // Only the login kind hears closeRequested; the other kinds' browsers close without ever
    // reaching browserClosing.
    if (takesLoginCallback())
        connect(_browser, &VrelBrowserController::closeRequested, this, &DialogQRCodeHandleController::browserClosing);
}

QUrl DialogQRCodeHandleController::browserSource() const
{
    return showsQrCode() ? QUrl() : _browserSource;
}

QSizeF DialogQRCodeHandleController::browserSize() const
{
    if (showsQrCode())
        return QSizeF(0, 0);
    return _type == QRCodeType::urlPayWeb ? QSizeF(155, 155) : QSizeF(290, 320);
}

void DialogQRCodeHandleController::tapClose()
{
    // Guards against a second close while one is already under way; the dialog then ends with no
    // result.
    if (!isClosing())
        entry()->closeWithoutResult();
}

void DialogQRCodeHandleController::browserClosing(const QString &visited)
{
    // Checked again because the method is public: for the other kinds every address is dropped.
    if (!takesLoginCallback())
        return;
    const QUrl address(visited);
    // Captured by value in the lambda; when the browser parts carried no origins, every address
    // fails the host test and nothing closes the dialog.
    const WebOrigins *origins = _origins;
    const std::optional<WechatLoginCallback> callback = parseWechatLoginCallback(
        address, [origins](const QUrl &url) { return origins != nullptr && origins->isManagedH5Uri(url); });
    if (!callback) {
        // Only the host is logged, not the whole address, so query items such as the code are not
        // written to the log.
        Log::i(kTag + QStringLiteral("不是本服务的登录回调，已忽略: ") + address.host());
        return;
    }
    // A missing state is logged but still closes the dialog, with the state as an empty string.
    if (callback->state.isEmpty())
        Log::i(kTag + QStringLiteral("登录回调缺少 state"));
    closeWith(QVariantMap{{QStringLiteral("code"), callback->code}, {QStringLiteral("state"), callback->state}});
}

QrCodeDialogBodies::Parts QrCodeDialogBodies::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{VrelBrowserController::Parts::fromRegistry(registry)};
}

QrCodeDialogBodies::QrCodeDialogBodies(Parts parts, QUrl browserSource)
    : _parts(parts), _browserSource(std::move(browserSource))
{
}

std::optional<DialogBody> QrCodeDialogBodies::dialogBody(FeatureDialog kind, const QVariantMap &arguments)
{
    // Other dialog kinds are left to other DialogBodies, which nullopt signals.
    if (kind != FeatureDialog::qrCodeHandle)
        return std::nullopt;
    // kind may be a QRCodeType or its text; anything qrCodeTypeOf rejects ends the request with an
    // error log and no dialog.
    const std::optional<QRCodeType> type = qrCodeTypeOf(arguments.value(QStringLiteral("kind")));
    if (!type) {
        Log::e(kTag + QStringLiteral("未知的二维码弹窗类型"));
        return std::nullopt;
    }
    // Missing title, subtitle or address arguments become empty strings through
    // QVariant::toString; the controller has no QObject parent here and is passed again in the
    // body's last list.
    auto *controller = new DialogQRCodeHandleController(
        arguments.value(QStringLiteral("title")).toString(), arguments.value(QStringLiteral("subtitle")).toString(),
        arguments.value(QStringLiteral("address")).toString(), *type, _parts.browser, _browserSource);
    return DialogBody{QUrl(QStringLiteral("qrc:/Vrel/pages/qr_code/DialogQRCodeHandleWidget.qml")),
                      {{QStringLiteral("controller"), QVariant::fromValue(controller)}},
                      {controller}};
}

#include "moc_qr_code_dialog_controller.cpp"
