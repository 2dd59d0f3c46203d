#pragma once

// MessageState: the message center's store for the current account: the
// messages loaded so far (both categories), the unread totals behind the
// badges, the keys deleted or marked read in this account's scope, and a
// queue that runs read and delete requests one at a time.
//
// The account scope is the current user's uid while there is a login token.
// Only syncAccount changes the scope; every change empties the store. Each
// answer is checked against the scope (and, for unread totals, against newer
// requests) before it is applied. Registered by the "/main" route binding;
// the screens that show or refresh it hold it as a Lookup in their Parts.
// Main thread only.

#include "core/dependency_registry.h"
#include "core/seams/main_tabs.h"
#include "features_shared/message/message_service.h"
#include "vrel_async/serial_queue.h"

#include <QObject>
#include <QQmlEngine>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class UserManager;

class MessageState : public QObject, public UnreadMessages {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Registered by the main route")
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)
    Q_PROPERTY(bool hasDot READ hasDot NOTIFY unreadChanged)
    Q_PROPERTY(bool hasUnread READ hasUnread NOTIFY unreadChanged)
    // The count badge's text: "" for 0, the count up to 99, then "99+".
    Q_PROPERTY(QString countText READ countText NOTIFY unreadChanged)
    Q_PROPERTY(bool isMutating READ isMutating NOTIFY isMutatingChanged)

public:
    // Shared with the screens; only the store changes isRead.
    using Item = std::shared_ptr<MessageItem>;

    struct Parts {
        // The account whose messages are held; none: nothing loads.
        UserManager *users = nullptr;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit MessageState(Parts parts, QObject *parent = nullptr);

    // Starts an unread refresh on `state`, when there is one.
    static void startUnreadRefresh(MessageState *state);
    static QString badgeCountText(qint64 count);

    const std::vector<Item> &items() const { return _items; }
    std::optional<MessageUnread> unread() const { return _unread; }
    int unreadCount() const { return _unread ? static_cast<int>(_unread->numberCount) : 0; }
    bool hasDot() const { return _unread && _unread->hasDot; }
    bool hasUnread() const { return unreadCount() > 0 || hasDot(); }
    QString countText() const { return badgeCountText(unreadCount()); }
    bool isMutating() const { return _pendingMutations > 0; }
    qint64 accountGeneration() const { return _accountGeneration; }

    // A UserManager is registered and holds a login token.
    bool canLoad() const;
    // Brings the account scope up to date; whether the store is loadable.
    bool syncAccount();
    bool isCurrentAccount(qint64 generation) const;

    // Fetches and applies the unread totals; never fails to its caller.
    QCoro::Task<> refreshUnread();
    QCoro::Task<> refreshOnProfileVisible() override;

    // A loaded page: deleted messages are left out, read ones shown read;
    // append skips messages already held.
    void appendCategory(std::vector<Item> messages);
    // Drops the category's messages, then adds these.
    void replaceCategory(MessageCategory category, std::vector<Item> messages);

    QCoro::Task<bool> markRead(Item item);
    QCoro::Task<bool> remove(Item item);
    QCoro::Task<bool> markAllRead();

signals:
    void itemsChanged();
    void unreadChanged();
    void isMutatingChanged();

private:
    struct Scope {
        std::optional<QString> key;
        qint64 generation = 0;
    };

    std::optional<QString> _currentAccountKey() const;
    Scope _noteScope() const { return {_currentAccountKey(), _accountGeneration}; }
    bool _inScope(const Scope &scope) const;
    void _clear();
    void _setUnread(std::optional<MessageUnread> unread);
    void _markReadInPlace(const QString &key);
    QCoro::Task<bool> _enqueueMutation(std::function<QCoro::Task<bool>()> action);
    // The toast of a failed mutation.
    static void _showFailure(const QString &message);

    Parts _parts;
    MessageService _messageService;
    std::vector<Item> _items;
    std::optional<MessageUnread> _unread;
    QSet<QString> _deletedKeys;
    QSet<QString> _readKeys;
    vrel::async::SerialQueue _mutationChain;
    int _pendingMutations = 0;
    qint64 _unreadGeneration = 0;
    std::optional<QString> _accountKey;
    qint64 _accountGeneration = 0;
};
