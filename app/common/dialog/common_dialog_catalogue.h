#pragma once

// CommonDialogCatalogue: the ready-made dialogs of the library, each with its
// texts, the way it is shown, the usage events it reports and its result. All
// of them go through CommonDialog and its overlay.
//  - Consent (showAgreement) and its retention dialog, the login agreement,
//    the purchase agreement confirmation: agreement-style dialogs whose
//    paragraphs link to the hosted agreement pages ("/webView").
//  - The SMS-code help, the error prompts of CommonDialogErrorRetry, the
//    redemption success message, the first-run guide.
//  - The feature dialogs, whose bodies belong to the features (line and mode
//    pickers, rating prompts, server popups, update, QR, share, membership,
//    payment and refund dialogs): one table says how each is shown, and each
//    launcher maps its body's result. The bodies come from the registry's
//    DialogBodies; for a body it does not give, the launcher shows nothing,
//    writes an error line and answers as for a dialog closed without a result.
//
// Main thread only.

#include "common/dialog/common_dialog.h"
#include "common/dialog/overlay_service.h"
#include "core/seams/dialog_bodies.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// How a feature dialog is shown.
struct FeatureDialogStyle {
    enum class MaskTap { nothing, closeWithoutResult, closeWithValue };

    FeatureDialog kind;
    QString launcher;
    QRgb mask = 0xD8000000;
    bool sheet = false; // a bottom sheet, else centred
    bool backBlocked = false;
    MaskTap maskTap = MaskTap::nothing;
    QVariant maskValue; // the result of a mask tap with closeWithValue
    bool animated = true;
};

class CommonDialogCatalogue {
public:
    CommonDialogCatalogue() = delete;

    // A hosted page that agreement texts link to.
    struct HostedPage {
        QString linkText;
        QString path;
        QString title;
    };
    static const std::vector<HostedPage> &hostedPages();
    // The page's address on the active web origin.
    static QString hostedPageUrl(const QString &path);
    // Opens the hosted page of `path` in the in-app web page; other paths are
    // refused.
    static bool openHostedPage(const QString &path);
    // `text` as rich text in which every occurrence of each link text is a link
    // to its hosted page (href: the page's path); line breaks kept.
    static QString linkParagraph(const QString &text, const QStringList &linkTexts);

    // ---- Agreement-style dialogs ----
    static QCoro::Task<bool> showAgreement();
    static QCoro::Task<bool> showLoginAgreement();
    static QCoro::Task<bool> showSubscription(bool autoRenewal);

    // ---- Help, errors, messages ----
    static void showAuthCode();
    static QCoro::Task<bool> showErrorRetryDialog(QString title, QString cancelText, QString confirmText,
                                                  QString content);
    static QCoro::Task<> showErrorContactDialog(QString title);
    // Without `hours` the message names no amount.
    static QCoro::Task<bool> showRedemptionSuccessDialog(std::optional<int> hours);
    // The amount and unit the redemption message shows for `hours`.
    struct Amount {
        int amount;
        QString unit;
        bool operator==(const Amount &) const = default;
    };
    static Amount redemptionAmount(int hours);
    static QCoro::Task<bool> showNewGuideCheckDialog();

    // ---- Feature dialogs ----
    static QCoro::Task<std::optional<DialogDismissArea>> showEvaluateDialog(int minutes);
    static QCoro::Task<bool> showStorePraiseDialog();
    static QCoro::Task<> showPopDialog(std::function<void()> onClose, std::function<void()> onLeft,
                                       std::function<void()> onRight, QVariant popup);
    static QCoro::Task<DialogDismissArea> showUpdateDialog(QVariant model);
    static QCoro::Task<std::optional<int>> showModelSelect(int currentMode);
    // The id of the line picked; none when closed without one.
    static QCoro::Task<std::optional<qint64>> showLineSelect();
    static QCoro::Task<std::optional<QVariant>> showQRCodeHandle(QString title, QString subtitle, QString address,
                                                                 QVariant kind);
    // The same dialog without waiting for it: its entry (null when no body
    // is there), so that its owner can close this dialog and no other.
    static OverlayEntry *openQRCodeHandle(const QString &title, const QString &subtitle, const QString &address,
                                          const QVariant &kind);
    static QCoro::Task<std::optional<QVariant>> showShareBottomSheetDialog(bool showWechat);
    static QCoro::Task<bool> showNoFreeTimeDialog();
    static QCoro::Task<bool> showMemberEndTipsDialog(int days);
    static QCoro::Task<bool> showMemberExpiredTipsDialog(int days);
    static QCoro::Task<bool> showGiftClaimDialog(int duration, bool automatic);
    static QCoro::Task<> showMembershipCouponDialog(QVariant activity);
    static QCoro::Task<QVariantMap> showPayConfirm(QString price);
    static QCoro::Task<DialogDismissArea> showMembershipExitDialog();
    static QCoro::Task<std::optional<QVariant>> showRefundApplyReasonDialog(QVariant current);

    static const FeatureDialogStyle &style(FeatureDialog kind);
    // Shows a feature dialog with its style and waits for its raw result.
    static QCoro::Task<OverlayResult> showFeature(FeatureDialog kind, QVariantMap arguments);
    // Shows a feature dialog with its style; its entry, or null when no body
    // is there (logged).
    static OverlayEntry *openFeature(FeatureDialog kind, const QVariantMap &arguments);

    // Bodies of the catalogue's own content elements.
    static QUrl agreementTextBody();
    static QUrl authCodeTextBody();

private:
    static QCoro::Task<bool> _showRetainDialog(DialogColorTheme theme);
};

// AgreementLinks: what a tapped link of an agreement paragraph opens. The
// composition root holds the process's one, which QML gets as the singleton
// AgreementLinks.
class AgreementLinks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // No default constructor: QML would make its own singleton with one
    // instead of taking the composition root's through create().
    explicit AgreementLinks(QObject *parent);

    // The composition root's (QML's singleton).
    static AgreementLinks *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE void open(const QString &link);
};
