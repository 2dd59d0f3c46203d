#pragma once

// CommonDialog: the one way the library opens modal dialogs, the agreement-
// style system dialogs and the full-window loading layer. Static operations
// over the process's overlay (OverlayService, which the composition root
// holds); services call it as well as pages (it needs no page of theirs).
//
// isDialogShowing() is true exactly while at least one dialog, system dialog
// or the loading layer is open: it is counted from the overlay itself, so no
// launcher or closing operation can leave it stale.

#include "common/dialog/dialog_color_theme.h"
#include "common/dialog/dialog_dismiss_area.h"
#include "common/dialog/overlay_service.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

// An element shown instead of a dialog's text content: a QML component and
// its initial properties.
struct DialogContentWidget {
    QUrl source;
    QVariantMap properties;
    bool isEmpty() const { return source.isEmpty(); }
};

struct BaseDialogOptions {
    std::function<void()> cancelPressed;
    std::function<void()> clickMask;
    bool clickMaskDismiss = false;
    QString content;
    DialogContentWidget contentWidget;
    QString icon;
    bool showCloseButton = false;
    Qt::Alignment textAlign = Qt::AlignHCenter;
};

struct SyncDialogOptions {
    std::optional<OverlayDialog::Back> backType;
    QString cancelString;
    QString content;
    DialogContentWidget contentWidget;
    bool neverAgainIsSelect = false;
    std::function<void(bool)> neverPressed;
    bool showCloseButton = false;
    bool showNeverAgain = false;
};

struct SystemDialogOptions {
    std::optional<DialogColorTheme> colorTheme;
    std::optional<Qt::Alignment> textAlign;
};

class CommonDialog {
public:
    using BaseDialogOptions = ::BaseDialogOptions;
    using SyncDialogOptions = ::SyncDialogOptions;
    using SystemDialogOptions = ::SystemDialogOptions;

    CommonDialog() = delete;

    // The standard card; its buttons close it first and then run their callback.
    static void showBaseDialog(const QString &cancelText, std::function<void()> confirmPressed,
                               const QString &confirmText, const QString &title, BaseDialogOptions options = {});

    // The awaited card: the way it was closed (`other` without a result).
    static QCoro::Task<DialogDismissArea> showSyncBaseDialog(const QString &confirmText, const QString &title,
                                                             SyncDialogOptions options = {});

    // The agreement-style dialog: modal above the pages, its mask never closes
    // it; the callbacks close it through dismissSystem().
    static void showSystemBaseDialog(std::function<void()> cancelPressed, const QString &cancelText,
                                     std::function<void()> confirmPressed, const QString &confirmText,
                                     DialogContentWidget content, const QString &title,
                                     SystemDialogOptions options = {});

    // Closes the loading layer when one shows (the result is dropped), else the
    // newest dialog with `result`. Never closes a page.
    static void dismiss(OverlayResult result = std::nullopt);
    // Closes the newest system dialog.
    static void dismissSystem();
    static void showLoadingDialog();
    static void dismissLoading();

    static DialogColorTheme resolveColorTheme(std::optional<DialogColorTheme> theme = std::nullopt);

    static bool isDialogShowing();
    static bool membershipPageActive();
    static void setMembershipPageActive(bool active);

    // Bodies of the overlay.
    static QUrl baseDialogBody();
    static QUrl syncBaseDialogBody();
    static QUrl iconDialogBody();
    static QUrl loadingBody();

private:
    static bool _isMembershipPageActive();
};
