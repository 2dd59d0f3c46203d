/*
 * Keeps the messages and unread totals of one account scope and applies a server answer only while
 * that scope still holds. syncAccount compares the UserManager's token and uid with the held key;
 * a logout or a new uid raises the generations and empties the store. markRead, remove and
 * markAllRead note a Scope first, then run one at a time through a serial queue. Each action
 * checks the scope again before and after its request.
 */
#include "features_shared/message/message_state.h"

#include "common/toast_utils.h"
#include "core/dependency_registry.h"
#include "features_shared/user/user_manager.h"
#include "utils/log.h"
#include "vrel_async/errors.h"
#include "vrel_async/shared_task.h"

#include <QPointer>

#include <algorithm>

namespace {

const QString kFailed = QStringLiteral("操作失败，请重试");

} // namespace

MessageState::Parts MessageState::Parts::fromRegistry(DependencyRegistry &registry)
{
    return Parts{registry.find<UserManager>()};
}

MessageState::MessageState(Parts parts, QObject *parent) : QObject(parent), _parts(parts) {}

void MessageState::startUnreadRefresh(MessageState *state)
{
    if (state != nullptr) {
        vrel::async::startDetached(state->refreshUnread(), [](std::exception_ptr e) {
            Log::e(QStringLiteral("[MessageState] 未读数刷新失败: ") + vrel::async::describeError(e));
        });
    }
}

// Example: 0 gives "", 42 gives "42" and 150 gives "99+".
QString MessageState::badgeCountText(qint64 count)
{
    if (count == 0)
        return QString();
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

std::optional<QString> MessageState::_currentAccountKey() const
{
    const UserManager *users = _parts.users;
    if (users == nullptr)
        return std::nullopt;
    return users->uid();
}

bool MessageState::canLoad() const
{
    const UserManager *users = _parts.users;
    return users != nullptr && !users->token().isEmpty();
}

// Without a token, the unread generation always rises, which drops any refresh in flight. The
// account generation rises only when a scope was held, so repeated logged-out calls leave it
// unchanged. For the same uid nothing changes; a first login or a different uid raises both
// generations and clears the store.
bool MessageState::syncAccount()
{
    if (!canLoad()) {
        ++_unreadGeneration;
        if (_accountKey)
            ++_accountGeneration;
        _accountKey.reset();
        _clear();
        return false;
    }
    const std::optional<QString> current = _currentAccountKey();
    if (_accountKey && current == _accountKey)
        return true;
    ++_unreadGeneration;
    ++_accountGeneration;
    _accountKey = current;
    _clear();
    return true;
}

bool MessageState::isCurrentAccount(qint64 generation) const
{
    return canLoad() && generation == _accountGeneration && _accountKey == _currentAccountKey();
}

bool MessageState::_inScope(const Scope &scope) const
{
    return canLoad() && _currentAccountKey() == scope.key && _accountGeneration == scope.generation;
}

void MessageState::_clear()
{
    // itemsChanged fires only when items were held; unreadChanged fires from _setUnread only when
    // totals were held.
    const bool hadItems = !_items.empty();
    _items.clear();
    _deletedKeys.clear();
    _readKeys.clear();
    _setUnread(std::nullopt);
    if (hadItems)
        emit itemsChanged();
}

void MessageState::_setUnread(std::optional<MessageUnread> unread)
{
    // Equal totals emit nothing; two nullopt values also compare equal.
    if (unread == _unread)
        return;
    _unread = unread;
    emit unreadChanged();
}

QCoro::Task<> MessageState::refreshUnread()
{
    if (!syncAccount())
        co_return;
    const std::optional<QString> key = _currentAccountKey();
    // Each refresh takes a new number. If another refresh or a successful mutation raises
    // _unreadGeneration before this answer arrives, the answer is stale and is dropped.
    const qint64 generation = ++_unreadGeneration;
    QPointer<MessageState> self(this);
    const ApiResponse<MessageUnread> answer = co_await _messageService.unread();
    if (self.isNull())
        co_return;
    // A failed answer leaves the previous totals in place and shows no toast.
    if (_unreadGeneration != generation || !canLoad() || _currentAccountKey() != key || !answer.isSuccess() ||
        !answer.data)
        co_return;
    _setUnread(answer.data);
}

QCoro::Task<> MessageState::refreshOnProfileVisible()
{
    co_await refreshUnread();
}

void MessageState::appendCategory(std::vector<Item> messages)
{
    bool changed = false;
    for (Item &message : messages) {
        const QString key = message->key();
        if (_deletedKeys.contains(key))
            continue;
        // Each incoming message is a linear scan over every held item.
        const bool held =
            std::any_of(_items.begin(), _items.end(), [&key](const Item &item) { return item->key() == key; });
        if (held)
            continue;
        // Read marks made in this scope survive a reload: a refetched message gets isRead from
        // _readKeys.
        if (_readKeys.contains(key))
            message->isRead = true;
        _items.push_back(std::move(message));
        changed = true;
    }
    if (changed)
        emit itemsChanged();
}

void MessageState::replaceCategory(MessageCategory category, std::vector<Item> messages)
{
    // Messages of the other category stay. itemsChanged fires even when nothing differs.
    std::erase_if(_items, [category](const Item &item) { return item->category == category; });
    for (Item &message : messages) {
        const QString key = message->key();
        if (_deletedKeys.contains(key))
            continue;
        if (_readKeys.contains(key))
            message->isRead = true;
        _items.push_back(std::move(message));
    }
    emit itemsChanged();
}

void MessageState::_markReadInPlace(const QString &key)
{
    _readKeys.insert(key);
    for (const Item &item : _items) {
        if (item->key() == key)
            item->isRead = true;
    }
}

void MessageState::_showFailure(const QString &message)
{
    ToastUtils::showToast(message.isEmpty() ? kFailed : message);
}

QCoro::Task<bool> MessageState::_enqueueMutation(std::function<QCoro::Task<bool>()> action)
{
    // Counts queued and running actions, so isMutating turns true on the first and false after the
    // last. After the store is destroyed the counter is no longer touched.
    if (_pendingMutations++ == 0)
        emit isMutatingChanged();
    QPointer<MessageState> self(this);
    bool result = false;
    try {
        result = co_await _mutationChain.run<bool>(action);
    } catch (...) {
        Log::e(QStringLiteral("[MessageState] 消息操作异常: ") + vrel::async::describeError(std::current_exception()));
        _showFailure(QString());
        result = false;
    }
    if (!self.isNull() && --_pendingMutations == 0)
        emit isMutatingChanged();
    co_return result;
}

QCoro::Task<bool> MessageState::markRead(Item item)
{
    if (item->isRead)
        co_return true;
    if (!canLoad())
        co_return false;
    const Scope scope = _noteScope();
    std::function<QCoro::Task<bool>()> action = [this, item, scope]() -> QCoro::Task<bool> {
        // The action may run after other queued mutations, so it checks again: an earlier
        // markAllRead may have set isRead, or a remove may have deleted the message.
        if (item->isRead)
            co_return true;
        if (_deletedKeys.contains(item->key()) || !_inScope(scope))
            co_return false;
        QPointer<MessageState> self(this);
        const ApiResponse<MessageUnread> answer = co_await _messageService.read(*item);
        if (self.isNull() || !_inScope(scope))
            co_return false;
        if (!answer.isSuccess() || !answer.data) {
            _showFailure(answer.message);
            co_return false;
        }
        item->isRead = true;
        _markReadInPlace(item->key());
        emit itemsChanged();
        // Raising the generation makes any unread refresh still in flight drop its older totals in
        // favour of these.
        ++_unreadGeneration;
        _setUnread(answer.data);
        co_return true;
    };
    co_return co_await _enqueueMutation(action);
}

QCoro::Task<bool> MessageState::remove(Item item)
{
    if (!canLoad())
        co_return false;
    const Scope scope = _noteScope();
    std::function<QCoro::Task<bool>()> action = [this, item, scope]() -> QCoro::Task<bool> {
        if (!_inScope(scope))
            co_return false;
        QPointer<MessageState> self(this);
        const ApiResponse<MessageUnread> answer = co_await _messageService.remove(*item);
        if (self.isNull() || !_inScope(scope))
            co_return false;
        if (!answer.isSuccess() || !answer.data) {
            _showFailure(answer.message);
            co_return false;
        }
        const QString key = item->key();
        // Remembered so that a later append or replace leaves the message out even if a server
        // page still lists it.
        _deletedKeys.insert(key);
        std::erase_if(_items, [&key](const Item &held) { return held->key() == key; });
        emit itemsChanged();
        ++_unreadGeneration;
        _setUnread(answer.data);
        co_return true;
    };
    co_return co_await _enqueueMutation(action);
}

QCoro::Task<bool> MessageState::markAllRead()
{
    if (!canLoad())
        co_return false;
    const Scope scope = _noteScope();
    std::function<QCoro::Task<bool>()> action = [this, scope]() -> QCoro::Task<bool> {
        if (!_inScope(scope))
            co_return false;
        QPointer<MessageState> self(this);
        const ApiResponse<MessageUnread> answer = co_await _messageService.readAll();
        if (self.isNull() || !_inScope(scope))
            co_return false;
        if (!answer.isSuccess() || !answer.data) {
            _showFailure(answer.message);
            co_return false;
        }
        // Only messages held now are marked and added to _readKeys; messages loaded later are not
        // marked from this call.
        for (const Item &item : _items) {
            item->isRead = true;
            _readKeys.insert(item->key());
        }
        emit itemsChanged();
        ++_unreadGeneration;
        _setUnread(answer.data);
        co_return true;
    };
    co_return co_await _enqueueMutation(action);
}

#include "moc_message_state.cpp"
