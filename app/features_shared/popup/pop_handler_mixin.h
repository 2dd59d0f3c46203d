#pragma once

// PopHandlerMixin: the server popups' scheduler. The composition root holds
// the process's one, registered as the PopupScheduler.
//  - filterPop: a new init answer's popups replace every queue of the
//    AppPopService; an element that is not a readable popup is dropped with an
//    error line, and the popups beyond the first `maxPerAnswer` with one
//    line. A popup of trigger timing 5 is set aside and placed at once: it
//    stays aside while a dialog shows, or while its page is the current route
//    and that page's queue is empty; otherwise it joins its page's queue,
//    re-sorted lowest priority first. Placing never opens a dialog.
//  - handlePop(route): when a page comes to the front, shows its queue from
//    the head, one popup after another, unless the list is empty, the head has
//    trigger timing 3 or a dialog is showing.
//  - Each popup opens through CommonDialogCatalogue::showPopDialog with three
//    callbacks (close, left button, right button or picture). A callback
//    takes the popup out of its queue, then either follows the popup's click
//    target (the click rule holds for that control: "jump", the rest of the
//    queue waits for the next entry) or reports "cancel" and opens the next
//    popup at once. The dialog-showing count of CommonDialog is set again by
//    that next popup, so an entry or a filtering during the display never
//    opens a second one.
//  - A popup closed after a filtering refilled its queue takes its copy in the
//    refilled queue with it, so it is never shown twice.
// Events popup_view (before a popup opens) and popup_click (when it has
// closed: "jump" or "cancel"), each with the popup's id as text. Click
// targets go to the ClickTargets it is handed (`clickTargets`). Main thread
// only.

#include "core/dependency_registry.h"
#include "core/seams/popup_scheduler.h"
#include "core/seams/support_pages.h"
#include "features_shared/popup/app_pop_service.h"
#include "models/jump_model.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

class PopHandlerMixin final : public QObject, public PopupScheduler {
    Q_OBJECT

public:
    // The control of a popup that was tapped; the picture of the picture-only
    // layout counts as the right button.
    enum class Control { close, left, right };

    // How a popup is shown: the three callbacks and the popup.
    using Shower = std::function<void(std::function<void()> onClose, std::function<void()> onLeft,
                                      std::function<void()> onRight, const PopUpModel &popup)>;

    // The queue store and the current route are required. Without `show` a
    // popup opens through the dialog catalogue; without `isDialogShowing`
    // CommonDialog's showing count is asked. `maxPerAnswer` is the most
    // popups of one answer that are kept. The process's scheduler has the
    // process's store, the navigator's current route and the setting
    // "popup.maxPerAnswer".
    static constexpr std::size_t kDefaultMaxPerAnswer = 30;
    struct Parts {
        AppPopService *store = nullptr;
        std::function<QString()> currentRoute;
        Shower show;
        std::function<bool()> isDialogShowing;
        std::size_t maxPerAnswer = kDefaultMaxPerAnswer;
        // Where a tapped popup's click target leads; none: nowhere.
        Lookup<ClickTargets> clickTargets;
    };
    explicit PopHandlerMixin(Parts parts, QObject *parent = nullptr);

    void filterPop(const std::vector<nlohmann::ordered_json> &popups) override;
    void filterPop(const std::vector<PopUpRef> &popups);
    void handlePop(const QString &route) override;

    // The click rule: whether a tap on `control` follows the click target.
    static bool _isJumpClikEvent(const PopUpModel &popup, Control control);
    // The click target of a popup (page code from the url for click type 3).
    static JumpModel jumpModelOf(const PopUpModel &popup);

private:
    void _showPop(const PopUpRef &popup);
    void _showPopSequentially(const QString &route);
    void _showNextPopIfAvailable(const QString &route);
    void _onControl(const QString &route, const PopUpRef &popup, Control control);
    void _jumpClick(const PopUpModel &popup);
    void _trackExpose(const PopUpModel &popup);
    void _trackClick(const PopUpModel &popup, bool jump);
    bool _dialogShowing() const;

    Parts _parts;
};
