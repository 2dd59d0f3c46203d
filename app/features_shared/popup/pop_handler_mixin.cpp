/*
 * Turns delivered popups into page queues in the shared AppPopService and shows them one at a time
 * on the current page. filterPop rebuilds all queues, and handlePop starts the chain for a route.
 * Each dialog button comes back through _onControl, which removes the shown popup and then either
 * follows its jump target or shows the next one. Showing a popup and checking for an open dialog
 * go through Parts functions, which default to the dialog catalogue.
 */
#include "features_shared/popup/pop_handler_mixin.h"

#include "common/dialog/common_dialog.h"
#include "common/dialog/common_dialog_catalogue.h"
#include "core/event_const.h"
#include "core/seams/support_pages.h"
#include "core/seams/usage_events.h"
#include "utils/json_reader.h"
#include "utils/log.h"
#include "utils/string_utils.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>
#include <QVariant>

#include <limits>

namespace {

using Json = nlohmann::ordered_json;

const QString kPrefix = QStringLiteral("[PopHandlerMixin] ");

QString listText(const std::vector<PopUpRef> &list)
{
    Json array = Json::array();
    for (const PopUpRef &popup : list)
        array.push_back(popup->toJson());
    return vrel::json::dump(array);
}

void showThroughCatalogue(std::function<void()> onClose, std::function<void()> onLeft, std::function<void()> onRight,
                          const PopUpModel &popup)
{
    // The dialog runs as a detached task; a failure to show it is only logged.
    vrel::async::startDetached(CommonDialogCatalogue::showPopDialog(std::move(onClose), std::move(onLeft),
                                                                    std::move(onRight), QVariant::fromValue(popup)),
                               [](std::exception_ptr e) {
                                   Log::e(kPrefix + QStringLiteral("弹窗展示失败: ") + vrel::async::describeError(e));
                               });
}

} // namespace

PopHandlerMixin::PopHandlerMixin(Parts parts, QObject *parent) : QObject(parent), _parts(std::move(parts))
{
    // The assert checks only in debug builds; show and isDialogShowing fall back to the catalogue
    // when not given.
    Q_ASSERT(_parts.store != nullptr && _parts.currentRoute);
    if (!_parts.show)
        _parts.show = showThroughCatalogue;
    if (!_parts.isDialogShowing)
        _parts.isDialogShowing = [] { return CommonDialog::isDialogShowing(); };
}

bool PopHandlerMixin::_dialogShowing() const
{
    return _parts.isDialogShowing();
}

void PopHandlerMixin::filterPop(const std::vector<Json> &popups)
{
    std::vector<PopUpRef> list;
    list.reserve(popups.size());
    for (const Json &element : popups) {
        QString error;
        std::optional<PopUpModel> popup = PopUpModel::fromJson(element, &error);
        // Elements that PopUpModel::fromJson rejects are logged with the reason and dropped; the
        // rest keep their order as shared immutable models.
        if (!popup) {
            Log::e(QStringLiteral("[PopHandlerMixin] 弹窗数据解析失败，已丢弃(") + error + QStringLiteral("): ") +
                   vrel::json::dump(element));
            continue;
        }
        list.push_back(std::make_shared<const PopUpModel>(std::move(*popup)));
    }
    filterPop(list);
}

void PopHandlerMixin::filterPop(const std::vector<PopUpRef> &delivered)
{
    AppPopService &store = *_parts.store;
    // Clearing first means every answer fully replaces the previous queues, even an empty answer.
    // popList becomes the truncated list.
    store.clearAll();
    // Every popup is shown one by one and logged while it waits: an answer
    // brings a bounded number, in the order delivered.
    std::vector<PopUpRef> popups = delivered;
    if (popups.size() > _parts.maxPerAnswer) {
        Log::e(QStringLiteral("filterPop 弹窗数量超出上限 ") + QString::number(_parts.maxPerAnswer) +
               QStringLiteral("，已丢弃 ") + QString::number(popups.size() - _parts.maxPerAnswer) +
               QStringLiteral(" 个"));
        popups.resize(_parts.maxPerAnswer);
    }
    store.setPopList(popups);
    if (popups.empty())
        return;
    Log::i(QStringLiteral("filterPop 重新添加popList === ") + QString::number(popups.size()));
    for (const PopUpRef &popup : popups) {
        // Popups with trigger timing 5 are set aside and offered at once through _showPop. All
        // others go to their page queue, highest priority first.
        if (popup->triggerTiming == 5) {
            store.addImmediatePop(popup);
            _showPop(popup);
            continue;
        }
        store.addPop(pageOfPopup(*popup), popup, false);
    }
    Log::i(QStringLiteral("filterPop 重新添加后  home=") + QString::number(store.homePopList().size()) +
           QStringLiteral(", membership=") + QString::number(store.membershipPopList().size()) +
           QStringLiteral(", profile=") + QString::number(store.profilePopList().size()));
}

void PopHandlerMixin::_showPop(const PopUpRef &popup)
{
    AppPopService &store = *_parts.store;
    const QString current = _parts.currentRoute();
    Log::i(QStringLiteral("先获取当前route路径，判断是不是指定展示的页面 === ") + current);
    // If a dialog is open, or the user is on the popup's page and its queue is empty, the popup
    // stays set aside.
    if (_dialogShowing())
        return;
    const PopPage page = pageOfPopup(*popup);
    if (routeOfPage(page) == current && store.queue(page).empty())
        return;
    store.removeImmediatePop(popup);
    // Adding with ascending after filterPop added descending re-sorts that whole page queue lowest
    // first.
    store.addPop(page, popup, true);
}

void PopHandlerMixin::handlePop(const QString &route)
{
    AppPopService &store = *_parts.store;
    // Nothing runs before the first filtering or after an empty answer.
    if (!store.popList() || store.popList()->empty())
        return;
    Log::i(kPrefix + QStringLiteral("弹窗监测HandlePop:") + route + QStringLiteral(" == ") +
           listText(*store.popList()));
    const PopQueue &queue = store.queue(pageOfRoute(route));
    if (queue.empty()) {
        Log::i(kPrefix + QStringLiteral("弹窗监测HandlePop: 没有需要弹出的弹窗"));
        return;
    }
    // A front popup with trigger timing 3 holds back the whole queue, including the popups behind
    // it.
    if (queue.front()->triggerTiming == 3)
        return;
    const bool showing = _dialogShowing();
    Log::i(kPrefix + QStringLiteral("弹窗监测HandlePop: 是否有弹窗正在展示中=") + Log::boolText(showing));
    if (showing)
        return;
    _showPopSequentially(route);
}

void PopHandlerMixin::_showPopSequentially(const QString &route)
{
    const PopQueue &queue = _parts.store->queue(pageOfRoute(route));
    Log::i(kPrefix + QStringLiteral("_showPopSequentially: routeString=") + route + QStringLiteral("，popListSize=") +
           QString::number(queue.size()));
    if (queue.empty())
        return;
    // The popup stays at the queue front while shown and is removed only when a button callback
    // arrives.
    const PopUpRef popup = queue.front();
    _trackExpose(*popup);
    Log::i(kPrefix + QStringLiteral("_showPopSequentially 当前展示的弹窗是 name=") +
           popup->name.value_or(QStringLiteral("null")));
    QPointer<PopHandlerMixin> self(this);
    // The QPointer makes a button pressed after the mixin is destroyed do nothing. route and popup
    // are copied in for removeShown.
    const auto callback = [self, route, popup](Control control) {
        return [self, route, popup, control] {
            if (!self.isNull())
                self->_onControl(route, popup, control);
        };
    };
    _parts.show(callback(Control::close), callback(Control::left), callback(Control::right), *popup);
}

void PopHandlerMixin::_onControl(const QString &route, const PopUpRef &popup, Control control)
{
    // Removal comes first so the next popup becomes the front. The close button is always tracked
    // as a cancel, and a jump ends the chain without showing the next popup.
    _parts.store->removeShown(pageOfRoute(route), popup);
    if (control != Control::close && _isJumpClikEvent(*popup, control)) {
        _jumpClick(*popup);
        return;
    }
    _trackClick(*popup, false);
    _showNextPopIfAvailable(route);
}

void PopHandlerMixin::_showNextPopIfAvailable(const QString &route)
{
    const PopQueue &queue = _parts.store->queue(pageOfRoute(route));
    Log::i(kPrefix + QStringLiteral("_showNextPopIfAvailable:") + route + QStringLiteral(" ======= ") +
           listText(queue) + QStringLiteral(" ===== 是否有弹窗展示中=") + Log::boolText(_dialogShowing()));
    if (queue.empty()) {
        Log::i(kPrefix + QStringLiteral("All popups shown for route: ") + route);
        return;
    }
    _showPopSequentially(route);
}

bool PopHandlerMixin::_isJumpClikEvent(const PopUpModel &popup, Control control)
{
    if (popup.popUpClickType == 0 || popup.popUpClickType == 5)
        return false;
    switch (control) {
    case Control::right:
        // Redirect location 1 or 3 makes the right button a jump, and 2 makes the left one a jump.
        return popup.popUpRedirectLocType == 1 || popup.popUpRedirectLocType == 3;
    case Control::left:
        return popup.popUpRedirectLocType == 2;
    case Control::close:
        break;
    }
    return false;
}

// Example: click type 3 with URL "12" gives clickPage 12. A URL that is not a number gives 0, the
// default passed in.
JumpModel PopHandlerMixin::jumpModelOf(const PopUpModel &popup)
{
    // The target's codes are ints: a number beyond that range is no target
    // (0) rather than the one it would wrap to.
    const auto intOrZero = [](qint64 value) {
        return value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()
                   ? 0
                   : static_cast<int>(value);
    };
    JumpModel model;
    model.clickType = intOrZero(popup.popUpClickType.value_or(0));
    model.clickUrl = popup.popUpClickUrl;
    if (model.clickType == 3 && popup.popUpClickUrl)
        model.clickPage = intOrZero(StringUtils::stringToIntWithDefault(*popup.popUpClickUrl, 0));
    return model;
}

void PopHandlerMixin::_jumpClick(const PopUpModel &popup)
{
    _trackClick(popup, true);
    const JumpModel target = jumpModelOf(popup);
    // Without registered ClickTargets the click is still tracked, but no target is followed.
    if (ClickTargets *targets = _parts.clickTargets())
        targets->followClickTarget(target.clickType, target.clickUrl, target.clickPage);
}

void PopHandlerMixin::_trackExpose(const PopUpModel &popup)
{
    // The view is reported before the dialog call, when the popup is about to be shown.
    reportEvent(EventConst::popupView, Json{{"popup_id", popup.idText().toStdString()}});
}

void PopHandlerMixin::_trackClick(const PopUpModel &popup, bool jump)
{
    reportEvent(EventConst::popupClick,
                Json{{"popup_id", popup.idText().toStdString()}, {"action", jump ? "jump" : "cancel"}});
}

#include "moc_pop_handler_mixin.cpp"
