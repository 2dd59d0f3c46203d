#pragma once

// The QR dialog (DialogQRCodeHandleWidget) behind CommonDialog's QR launcher.
//  - DialogQRCodeHandleController: by kind, the title, a QR code of the
//    address and the subtitle (qrCodePay); the title, the embedded browser on
//    the address at 155 × 155 with its content centred and the subtitle
//    (urlPayWeb); only the embedded browser at 290 × 320 (wxLogin). The close
//    button closes the dialog without a result. The login browser's
//    closeRequested addresses go to browserClosing: the WeChat login callback
//    (see wechat_login_callback.h, on a host the browser's bridge's
//    WebOrigins owns; none: no host is the service's own) closes the dialog with
//    {"code", "state"}; any other address is ignored.
//  - QrCodeDialogBodies: the DialogBodies of FeatureDialog::qrCodeHandle
//    (arguments "title", "subtitle", "address", "kind": a QRCodeType or its
//    text form); the embedded browser is the QML component `browserSource`,
//    handed the controller (`browser`) the dialog makes on the address from
//    the browser's parts its bodies' Parts carry.
// Main thread only.

#include "common/dialog/overlay_body_controller.h"
#include "core/dependency_registry.h"
#include "core/seams/dialog_bodies.h"
#include "features_shared/browser/vrel_browser_controller.h"
#include "features_shared/qr_code/qr_code_type.h"

#include <QQmlEngine>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

class WebOrigins;

class DialogQRCodeHandleController : public OverlayBodyController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the QR launcher")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(QRCodeTypes::Value type READ type CONSTANT)
    // The payment kinds show the title and the subtitle.
    Q_PROPERTY(bool showsHeading READ showsHeading CONSTANT)
    Q_PROPERTY(bool showsQrCode READ showsQrCode CONSTANT)
    // The embedded browser's component (empty for qrCodePay), its controller
    // and the size of its box.
    Q_PROPERTY(QUrl browserSource READ browserSource CONSTANT)
    Q_PROPERTY(VrelBrowserController *browser READ browser CONSTANT)
    Q_PROPERTY(QSizeF browserSize READ browserSize CONSTANT)

public:
    static const QUrl kBrowserSource;

    DialogQRCodeHandleController(QString title, QString subtitle, QString url, QRCodeType type,
                                 VrelBrowserController::Parts browserParts, QUrl browserSource = kBrowserSource,
                                 QObject *parent = nullptr);

    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    QString url() const { return _url; }
    QRCodeType type() const { return _type; }
    bool showsHeading() const { return _type != QRCodeType::wxLogin; }
    bool showsQrCode() const { return _type == QRCodeType::qrCodePay; }
    bool takesLoginCallback() const { return _type == QRCodeType::wxLogin; }
    QUrl browserSource() const;
    QSizeF browserSize() const;
    // The embedded browser's controller; none for qrCodePay.
    VrelBrowserController *browser() const { return _browser; }

    Q_INVOKABLE void tapClose();
    // An address the login browser hands over as the login callback (only
    // the login page's browser is heard).
    void browserClosing(const QString &visited);

private:
    QString _title;
    QString _subtitle;
    QString _url;
    QRCodeType _type;
    const WebOrigins *_origins = nullptr;
    QUrl _browserSource;
    VrelBrowserController *_browser = nullptr;
};

class QrCodeDialogBodies final : public DialogBodies {
public:
    struct Parts {
        // What the dialog's embedded browser works with; its bridge's web
        // origins are the hosts that are the service's own (none: no host
        // is).
        VrelBrowserController::Parts browser;

        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit QrCodeDialogBodies(Parts parts, QUrl browserSource = DialogQRCodeHandleController::kBrowserSource);

    std::optional<DialogBody> dialogBody(FeatureDialog kind, const QVariantMap &arguments) override;

private:
    Parts _parts;
    QUrl _browserSource;
};
