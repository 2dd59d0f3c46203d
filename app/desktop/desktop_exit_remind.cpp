/*
 * Resolves the close dialog's answer. A remembered choice with the never-again box ticked skips
 * the dialog. Otherwise a heap-allocated ExitRadioController backs the rows and the runner shows
 * the dialog. Only a close through the confirm button stores and returns the selection.
 */
#include "desktop/desktop_exit_remind.h"

#include "desktop/exit_radio_controller.h"
#include "utils/log.h"
#include "utils/sp_utils.h"
#include "vrel_async/shared_task.h"

#include <QPointer>
#include <QTimer>

QUrl DesktopExitRemind::radioWidget()
{
    return QUrl(QStringLiteral("qrc:/Vrel/desktop/ExitRadioWidget.qml"));
}

QCoro::Task<std::optional<ExitType>> DesktopExitRemind::show(DialogRunner runner)
{
    const QString stored = SPUtils::getString(QString::fromLatin1(kExitTypeKey));
    const bool neverAgain = SPUtils::getBool(QString::fromLatin1(kNeverAgainKey));
    // An unknown or empty stored name falls back to tray. For example, stored "exit" with the box
    // ticked returns exit without showing anything, while an empty stored value always shows the
    // dialog.
    const ExitType remembered = exitTypeFromName(stored).value_or(ExitType::tray);
    if (neverAgain && !stored.isEmpty())
        co_return remembered;

    if (!runner)
        runner = &CommonDialog::showSyncBaseDialog;
    // The rows outlive the dialog's exit animation; they go a while later.
    auto *rows = new ExitRadioController(remembered);
    // The QPointer becomes null if the controller is deleted while the dialog is awaited, so the
    // read below falls back to the remembered choice.
    QPointer<ExitRadioController> guard(rows);

    SyncDialogOptions options;
    options.showCloseButton = true;
    options.showNeverAgain = true;
    options.neverAgainIsSelect = neverAgain;
    options.neverPressed = [](bool ticked) {
        vrel::async::startDetached(SPUtils::setBool(QString::fromLatin1(kNeverAgainKey), ticked));
    };
    options.contentWidget =
        DialogContentWidget{radioWidget(), {{QStringLiteral("controller"), QVariant::fromValue(rows)}}};

    DialogDismissArea closedBy = DialogDismissArea::other;
    try {
        closedBy = co_await runner(QStringLiteral("确定"), QStringLiteral("点击关闭按钮后"), options);
    } catch (...) {
        // When the runner fails, the controller is still scheduled for deletion before the
        // exception is rethrown.
        QTimer::singleShot(OverlayService::kExitLimit * 2, rows, &QObject::deleteLater);
        throw;
    }
    const ExitType selected = guard ? guard->selected() : remembered;
    if (guard)
        QTimer::singleShot(OverlayService::kExitLimit * 2, guard.data(), &QObject::deleteLater);
    if (closedBy != DialogDismissArea::confirmButton)
        co_return std::nullopt;
    Log::i(QStringLiteral("showDesktopExitRemind 最终选择: ") + exitTypeLabel(selected));
    vrel::async::startDetached(SPUtils::setString(QString::fromLatin1(kExitTypeKey), exitTypeName(selected)));
    co_return selected;
}
