#pragma once

// RouteHost: the item RouteStackView puts on its stack for one navigator
// entry; it loads the route's page inside itself. Page elements find their
// entry through it (RouteHost::entryOf), and its end tells the navigator
// that the page is gone, so the entry's controllers can be deleted. The
// navigator told is the registry's one when the host is made; a host that
// outlives it tells nobody.

#include <QPointer>
#include <QQuickItem>

#include <optional>

class Navigator;

class RouteHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int entryId READ entryId WRITE setEntryId NOTIFY entryIdChanged)

public:
    explicit RouteHost(QQuickItem *parent = nullptr);
    ~RouteHost() override;

    int entryId() const { return _entryId; }
    void setEntryId(int id);

    // The entry of the route page that `item` is part of.
    static std::optional<quint64> entryOf(const QQuickItem *item);
    // The navigator of that entry (null when `item` is in no route page, or
    // its navigator is gone).
    static Navigator *navigatorOf(const QQuickItem *item);

signals:
    void entryIdChanged();

private:
    QPointer<Navigator> _navigator;
    int _entryId = 0;
};
