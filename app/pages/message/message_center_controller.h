#pragma once

// MessageCenterController ("/messageCenter"): the account's messages in two
// tabs, "我的消息" (selected at the start) and "系统消息" (loaded the first time
// it is selected), with cursor paging, swipe to delete, marking all read and
// the way to the message detail.
//
// The messages, the unread totals and the read and delete requests are the
// store's (MessageState, taken from its Parts when the controller is made); the controller
// keeps, per tab, the loading mark, the last error, the cursor of the next
// page, whether the tab is exhausted or loaded, and a refresh generation that
// drops the answers of older refreshes. A page of fewer than 20 messages or
// with an empty next cursor ends the tab. Page answers for another account
// are dropped too.
//
// Swipe: the page reports the start, each horizontal movement and the end of
// a drag on a card; a drag of more than 24 px (or faster than 100 px/s) to
// the left reveals that card's delete action (one card at a time), to the
// right covers it. The card itself never follows the finger.
//
// The list reports how much it can still scroll (listScrolled); below 160 px
// the next page of the shown tab is loaded. Main thread only.

#include "core/dependency_registry.h"
#include "features_shared/message/message_service.h"
#include "features_shared/message/message_state.h"
#include "pages/message/message_list_model.h"
#include "widgets/chrome/loading_state.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>

#include <map>
#include <optional>
#include <set>

class MessageCenterController : public QObject, public RegistryLifecycle {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the message center's route")
    Q_PROPERTY(int currentCategory READ currentCategoryValue NOTIFY categoryChanged)
    Q_PROPERTY(MessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY listStateChanged)
    Q_PROPERTY(QString error READ error NOTIFY listStateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY listStateChanged)
    // The full-size loading view instead of the list: no messages and loading.
    Q_PROPERTY(bool showLoadingView READ showLoadingView NOTIFY listStateChanged)
    // The LoadingState of that view.
    Q_PROPERTY(int loadingViewState READ loadingViewState NOTIFY listStateChanged)
    // The footer row: the loading animation, or its text, tappable or plain.
    Q_PROPERTY(bool footerLoading READ footerLoading NOTIFY listStateChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY listStateChanged)
    Q_PROPERTY(bool footerTappable READ footerTappable NOTIFY listStateChanged)
    Q_PROPERTY(bool canMarkAllRead READ canMarkAllRead NOTIFY markAllReadChanged)
    Q_PROPERTY(bool markAllReadEnabled READ markAllReadEnabled NOTIFY markAllReadChanged)
    Q_PROPERTY(QString swipedKey READ swipedKey NOTIFY swipedKeyChanged)

public:
    enum Category {
        System = static_cast<int>(MessageCategory::system),
        Mine = static_cast<int>(MessageCategory::mine)
    };
    Q_ENUM(Category)

    static constexpr qreal kSwipeDistance = 24;
    static constexpr qreal kSwipeVelocity = 100;
    static constexpr qreal kLoadMoreExtent = 160;

    struct Parts {
        // The message store of "/main", taken when the controller is made.
        Lookup<MessageState> messages;
        static Parts fromRegistry(DependencyRegistry &registry);
    };

    explicit MessageCenterController(Parts parts, QObject *parent = nullptr);

    void onClose() override;

    MessageCategory currentCategory() const { return _currentCategory; }
    int currentCategoryValue() const { return static_cast<int>(_currentCategory); }
    MessageListModel *messages() const { return _messages; }
    bool isLoading() const { return _loadingCategories.contains(_currentCategory); }
    QString error() const;
    bool hasMore() const { return !_exhaustedCategories.contains(_currentCategory); }
    bool showLoadingView() const { return _messages->count() == 0 && isLoading(); }
    int loadingViewState() const { return showLoadingView() ? LoadingState::loading : LoadingState::none; }
    bool footerLoading() const { return isLoading(); }
    QString footerText() const;
    bool footerTappable() const;
    bool canMarkAllRead() const;
    bool markAllReadEnabled() const;
    QString swipedKey() const { return _swipedKey.value_or(QString()); }
    QString cursorOf(MessageCategory category) const;
    bool isLoaded(MessageCategory category) const { return _loadedCategories.contains(category); }

    // The screen's first frame: the "我的消息" tab from its first page.
    Q_INVOKABLE void pageReady();
    // A tab tap (also on the selected tab).
    Q_INVOKABLE void selectCategory(int category);
    // A tap on the tappable footer: the next page of the shown tab.
    Q_INVOKABLE void footerTapped();
    // The list's scroll extent left below its visible part.
    Q_INVOKABLE void listScrolled(qreal extentAfter);
    Q_INVOKABLE void beginSwipe();
    Q_INVOKABLE void updateSwipe(qreal dx);
    Q_INVOKABLE void finishSwipe(const QString &key, qreal velocity);
    // Card and delete-action taps, by item key.
    Q_INVOKABLE void openDetail(const QString &key);
    Q_INVOKABLE void deleteMessage(const QString &key);
    // A tap on "全部已读"; ignored while the action is disabled.
    Q_INVOKABLE void tapMarkAllRead();

    QCoro::Task<> refreshCategory(MessageCategory category);
    QCoro::Task<> loadMore(std::optional<MessageCategory> category = std::nullopt);
    void openDetail(const MessageState::Item &item);
    QCoro::Task<> remove(MessageState::Item item);
    QCoro::Task<> markAllRead();

signals:
    void categoryChanged();
    void listStateChanged();
    void markAllReadChanged();
    void swipedKeyChanged();
    // The list goes back to its top at once.
    void scrollToTopRequested();

private:
    bool _loadable() const { return _state && _state->canLoad(); }
    qint64 _generation(MessageCategory category) const;
    void _setSwipedKey(std::optional<QString> key);
    void _run(QCoro::Task<> task, const QString &what);

    MessageService _messageService;
    QPointer<MessageState> _state;
    MessageListModel *_messages = nullptr;
    MessageCategory _currentCategory = MessageCategory::mine;
    std::set<MessageCategory> _loadingCategories;
    std::map<MessageCategory, QString> _errors;
    std::optional<QString> _swipedKey;
    QSet<QString> _deletingKeys;
    qreal _swipeOffset = 0;
    std::map<MessageCategory, QString> _cursors;
    std::set<MessageCategory> _exhaustedCategories;
    std::set<MessageCategory> _loadedCategories;
    std::map<MessageCategory, qint64> _generations;
    bool _closed = false;
};
