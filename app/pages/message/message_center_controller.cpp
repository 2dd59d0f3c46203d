/*
 * Drives the message center page over a shared MessageState. A MessageListModel shows one category
 * at a time, and the controller keeps per-category cursors, generations, errors, and loading,
 * loaded and exhausted sets for paging and the footer. refreshCategory() bumps the generation,
 * empties the category and loads its first page. loadMore() continues from the saved cursor and
 * drops answers whose generation or account has changed. Swipes, detail opening, deletion and
 * mark-all-read report usage events and run their async work detached, logging failures with the
 * tag.
 */
#include "pages/message/message_center_controller.h"

#include "common/toast_utils.h"
#include "core/seams/usage_events.h"
#include "routes/navigator.h"
#include "routes/route_names.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

using Json = nlohmann::ordered_json;

namespace {

const QString kTag = QStringLiteral("[MessageCenterController] ");

std::string utf8(const QString &text)
{
    // toStdString encodes as UTF-8, which the JSON event payloads take.
    return text.toStdString();
}

} // namespace

MessageCenterController::Parts MessageCenterController::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{Lookup<MessageState>::in(registry)};
}

MessageCenterController::MessageCenterController(Parts parts, QObject *parent)
    : QObject(parent), _state(parts.messages()), _messages(new MessageListModel(_state, MessageCategory::mine, this))
{
    // The model's count and the state's item, unread and mutation changes are forwarded as the
    // controller's own signals, so the footer and the mark-all-read button recompute.
    connect(_messages, &MessageListModel::countChanged, this, &MessageCenterController::listStateChanged);
    if (_state) {
        connect(_state, &MessageState::itemsChanged, this, &MessageCenterController::markAllReadChanged);
        connect(_state, &MessageState::unreadChanged, this, &MessageCenterController::markAllReadChanged);
        connect(_state, &MessageState::isMutatingChanged, this, &MessageCenterController::markAllReadChanged);
    }
}

void MessageCenterController::onClose()
{
    _closed = true;
}

QString MessageCenterController::error() const
{
    // Errors are kept per category and read for the current one, so each tab shows its own error.
    const auto found = _errors.find(_currentCategory);
    return found == _errors.end() ? QString() : found->second;
}

QString MessageCenterController::footerText() const
{
    // Order matters: loading hides the footer, then error, empty, end and more are tried. A
    // non-empty exhausted list reads "没有更多消息了".
    if (isLoading())
        return QString();
    if (!error().isEmpty())
        return error();
    if (_messages->count() == 0)
        return QStringLiteral("暂无消息");
    if (!hasMore())
        return QStringLiteral("没有更多消息了");
    return QStringLiteral("上拉加载更多");
}

bool MessageCenterController::footerTappable() const
{
    if (isLoading())
        return false;
    // An error footer is always tappable to retry. Otherwise only a non-empty list with more pages
    // is.
    if (!error().isEmpty())
        return true;
    return _messages->count() != 0 && hasMore();
}

bool MessageCenterController::canMarkAllRead() const
{
    if (!_state)
        return false;
    // The item scan also catches unread items when hasUnread() reports none.
    if (_state->hasUnread())
        return true;
    const auto &items = _state->items();
    return std::any_of(items.begin(), items.end(), [](const MessageState::Item &item) { return !item->isRead; });
}

bool MessageCenterController::markAllReadEnabled() const
{
    // _state is dereferenced only after canMarkAllRead() returned true, which requires it.
    return canMarkAllRead() && !_state->isMutating();
}

QString MessageCenterController::cursorOf(MessageCategory category) const
{
    const auto found = _cursors.find(category);
    return found == _cursors.end() ? QString() : found->second;
}

qint64 MessageCenterController::_generation(MessageCategory category) const
{
    const auto found = _generations.find(category);
    // A category that has never been refreshed has generation 0.
    return found == _generations.end() ? 0 : found->second;
}

void MessageCenterController::_setSwipedKey(std::optional<QString> key)
{
    // An equal key emits nothing, so repeated clears do not notify again.
    if (key == _swipedKey)
        return;
    _swipedKey = std::move(key);
    emit swipedKeyChanged();
}

void MessageCenterController::_run(QCoro::Task<> task, const QString &what)
{
    vrel::async::startDetached(std::move(task),
                               [what](std::exception_ptr e) { Log::e(kTag + what + vrel::async::describeError(e)); });
}

void MessageCenterController::pageReady()
{
    _run(refreshCategory(MessageCategory::mine), QStringLiteral("消息加载失败: "));
}

QCoro::Task<> MessageCenterController::refreshCategory(MessageCategory category)
{
    // The generation is bumped first, so a loadMore still awaiting an older request discards its
    // answer and leaves the loading flag to this refresh.
    ++_generations[category];
    if (_state)
        _state->syncAccount();
    _cursors[category] = QString();
    _exhaustedCategories.erase(category);
    _loadedCategories.erase(category);
    _errors.erase(category);
    _loadingCategories.erase(category);
    // The category is emptied before loading, so the view clears at once.
    if (_state)
        _state->replaceCategory(category, {});
    emit listStateChanged();
    // When nothing can be loaded, the category counts as loaded and exhausted. The footer then
    // shows the empty text, and it cannot be tapped.
    if (_loadable()) {
        co_await loadMore(category);
        co_return;
    }
    _loadedCategories.insert(category);
    _exhaustedCategories.insert(category);
    emit listStateChanged();
}

QCoro::Task<> MessageCenterController::loadMore(std::optional<MessageCategory> requested)
{
    const MessageCategory category = requested.value_or(_currentCategory);
    // A category that is already loading or exhausted returns at once, so repeated scroll events
    // send at most one request per category.
    if (!_loadable() || _loadingCategories.contains(category) || _exhaustedCategories.contains(category))
        co_return;
    _loadingCategories.insert(category);
    _errors.erase(category);
    emit listStateChanged();

    const qint64 generation = _generation(category);
    const qint64 accountGeneration = _state->accountGeneration();
    const QString cursor = cursorOf(category);
    QPointer<MessageCenterController> self(this);
    std::exception_ptr failure;
    // The answer starts as an error, so it has a value if the call throws. The failure is kept and
    // rethrown only after the bookkeeping.
    ApiResponse<MessagePage> answer = ApiResponse<MessagePage>::error(-1, QString());
    try {
        answer = co_await _messageService.list(category, cursor);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the controller was destroyed while waiting, nothing is touched.
    if (self.isNull())
        co_return;
    const bool current = _generation(category) == generation;
    // The answer is applied only while both the generation and the account are unchanged. An error
    // answer without a message gets the default retry text.
    if (current && !failure && _state && _state->isCurrentAccount(accountGeneration)) {
        if (answer.isSuccess() && answer.data) {
            MessagePage &page = *answer.data;
            // The category ends on a page shorter than kPageSize or on an empty next cursor.
            const bool ended =
                page.list.size() < static_cast<std::size_t>(MessageService::kPageSize) || page.nextCursor.isEmpty();
            std::vector<MessageState::Item> items;
            items.reserve(page.list.size());
            for (MessageItem &item : page.list)
                items.push_back(std::make_shared<MessageItem>(std::move(item)));
            _state->appendCategory(std::move(items));
            _loadedCategories.insert(category);
            _cursors[category] = page.nextCursor;
            if (ended)
                _exhaustedCategories.insert(category);
        } else {
            _errors[category] = answer.message.isEmpty() ? QStringLiteral("加载失败，请重试") : answer.message;
        }
    }
    // Only the current generation clears the loading flag. A stale request leaves it to the
    // refresh that replaced it.
    if (current) {
        _loadingCategories.erase(category);
        emit listStateChanged();
    }
    // The failure surfaces after the bookkeeping, so _run logs it and the category stays
    // retryable.
    if (failure)
        std::rethrow_exception(failure);
}

void MessageCenterController::listScrolled(qreal extentAfter)
{
    if (_closed)
        return;
    // A negative extent counts as 0. Any remaining extent below kLoadMoreExtent loads the current
    // category's next page.
    if (std::max<qreal>(0, extentAfter) < kLoadMoreExtent)
        _run(loadMore(), QStringLiteral("消息加载失败: "));
}

void MessageCenterController::footerTapped()
{
    if (footerTappable())
        _run(loadMore(), QStringLiteral("消息加载失败: "));
}

void MessageCenterController::selectCategory(int value)
{
    // Any value other than Mine selects the system category.
    const MessageCategory category = value == Mine ? MessageCategory::mine : MessageCategory::system;
    // The tab click is reported even when the category does not change. Reselecting still clears
    // the swipe and scrolls to the top.
    reportEvent(EventConst::msgCenterTabClick, Json{{"tab_name", utf8(messageCategoryLabel(category))}});
    if (category != _currentCategory) {
        _currentCategory = category;
        _messages->setCategory(category);
        emit categoryChanged();
        emit listStateChanged();
    }
    _setSwipedKey(std::nullopt);
    emit scrollToTopRequested();
    // Only a category neither loaded nor loading refreshes. One whose first load failed therefore
    // refreshes again when selected.
    if (!_loadedCategories.contains(category) && !_loadingCategories.contains(category))
        _run(refreshCategory(category), QStringLiteral("消息加载失败: "));
}

void MessageCenterController::beginSwipe()
{
    _swipeOffset = 0;
}

void MessageCenterController::updateSwipe(qreal dx)
{
    _swipeOffset += dx;
}

void MessageCenterController::finishSwipe(const QString &key, qreal velocity)
{
    // A left drag past kSwipeDistance or a fast left fling opens the row, and the right-hand
    // equivalents close it. Within both thresholds the swiped key stays as it was. The event fires
    // only when a different row opens.
    if (_swipeOffset < -kSwipeDistance || velocity < -kSwipeVelocity) {
        if (_swipedKey != key)
            reportEvent(EventConst::msgCenterSwipeAction);
        _setSwipedKey(key);
    } else if (_swipeOffset > kSwipeDistance || velocity > kSwipeVelocity) {
        _setSwipedKey(std::nullopt);
    }
    _swipeOffset = 0;
}

void MessageCenterController::openDetail(const QString &key)
{
    if (const MessageState::Item item = _messages->itemOf(key))
        openDetail(item);
}

void MessageCenterController::openDetail(const MessageState::Item &item)
{
    reportEvent(EventConst::msgCenterItemClick, Json{{"msg_type", utf8(item->categoryName)}});
    _setSwipedKey(std::nullopt);
    if (_state) {
        // Marking read runs detached, so the detail page opens without waiting for it.
        vrel::async::startDetached(_state->markRead(item), [](std::exception_ptr e) {
            Log::e(kTag + QStringLiteral("标记已读失败: ") + vrel::async::describeError(e));
        });
    }
    jump2Page(RouteNames::messageDetail, QVariant::fromValue(item));
}

void MessageCenterController::deleteMessage(const QString &key)
{
    if (const MessageState::Item item = _messages->itemOf(key))
        _run(remove(item), QStringLiteral("删除消息失败: "));
}

QCoro::Task<> MessageCenterController::remove(MessageState::Item item)
{
    reportEvent(EventConst::msgCenterDeleteClick, Json{{"msg_type", utf8(item->categoryName)}});
    const QString key = item->key();
    // The delete click is reported before the guard, so duplicate taps are still reported. A key
    // that is already being deleted is ignored.
    if (_deletingKeys.contains(key) || !_state)
        co_return;
    _deletingKeys.insert(key);
    QPointer<MessageCenterController> self(this);
    bool deleted = false;
    std::exception_ptr failure;
    try {
        deleted = co_await _state->remove(item);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self.isNull())
        co_return;
    // The key leaves _deletingKeys before a failure is rethrown, so a failed delete can be tried
    // again.
    _deletingKeys.remove(key);
    if (failure)
        std::rethrow_exception(failure);
    if (deleted) {
        _setSwipedKey(std::nullopt);
        ToastUtils::showToast(QStringLiteral("消息已删除"));
    }
}

void MessageCenterController::tapMarkAllRead()
{
    if (markAllReadEnabled())
        _run(markAllRead(), QStringLiteral("全部已读失败: "));
}

QCoro::Task<> MessageCenterController::markAllRead()
{
    reportEvent(EventConst::msgCenterReadAllClick);
    if (!_state)
        co_return;
    QPointer<MessageCenterController> self(this);
    const bool done = co_await _state->markAllRead();
    // The toast shows only when the state reports success and the controller still exists.
    if (done && !self.isNull())
        ToastUtils::showToast(QStringLiteral("已将全部消息标记为已读"));
}

#include "moc_message_center_controller.cpp"
