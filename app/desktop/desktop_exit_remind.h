#pragma once

// The close dialog: hide to the tray or exit, and whether to ask again.
//  - With the never-again box ticked earlier and a choice confirmed before,
//    the remembered choice is the answer and nothing is shown.
//  - Otherwise the awaited dialog "点击关闭按钮后" shows the two choice rows
//    (the remembered choice selected, the tray when there is none), the
//    never-again box and a close button. Every change of the box is stored at
//    once; "确定" stores the selected choice and answers it; any other way of
//    closing answers nothing.
// Keys: desktop_exit_type ("tray"/"exit"), is_showed_desktop_exit_remind.

#include "common/dialog/common_dialog.h"
#include "desktop/exit_type.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class DesktopExitRemind {
public:
    static constexpr const char *kExitTypeKey = "desktop_exit_type";
    static constexpr const char *kNeverAgainKey = "is_showed_desktop_exit_remind";

    // Shows the awaited dialog (CommonDialog::showSyncBaseDialog unless given).
    using DialogRunner =
        std::function<QCoro::Task<DialogDismissArea>(QString confirmText, QString title, SyncDialogOptions options)>;

    static QCoro::Task<std::optional<ExitType>> show(DialogRunner runner = {});

    // The choice rows' element in the dialog.
    static QUrl radioWidget();
};
