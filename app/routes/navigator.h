#pragma once

// Navigator: owns the stack of pages. Every screen is reached by its route
// name through jump2Page / jumpToMain / navBack; the one RouteStackView of the
// root view mirrors the stack and never decides anything itself.
//
// Each stack entry has an id, the route name, its arguments and the route's
// definition. When an entry is pushed, the route's binding runs inside an
// owner scope of the entry, so what it registers lives while the entry is on
// the stack. When entries leave, their registrations are released at once
// (find<T>() no longer sees them) and the objects are closed and deleted once
// their pages are gone from the view (at once when no view is attached), so a
// page sliding out never sees its controller vanish.
//
// "/main" stays at the bottom once it is there: offAll and jumpToMain never
// remove it, and offAll to "/main" itself while "/main" is on the stack goes
// back to it instead of building a second one.

#include "core/dependency_registry.h"
#include "routes/jump_type.h"
#include "routes/navigation_stack_observer.h"
#include "routes/route_definition.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A page element that may refuse back requests (CommonAppBar's back guard).
class RouteBackHandler {
public:
    virtual ~RouteBackHandler() = default;
    // True when a back request may pop the page directly.
    virtual bool allowsPop() const = 0;
    // A back request was refused because of this handler.
    virtual void onPopRefused() = 0;
};

class Navigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString currentRoute READ currentRoute NOTIFY stackChanged)
    Q_PROPERTY(int depth READ depth NOTIFY stackChanged)

public:
    struct Entry {
        quint64 id = 0;
        QString name;
        QVariant arguments;
        const RouteDefinition *route = nullptr;
    };

    explicit Navigator(DependencyRegistry &registry, QObject *parent = nullptr);
    ~Navigator() override;

    // The application's navigator, which the composition root holds (on the
    // process-wide registry, with the process-wide stack observer; the entry
    // point installs the library's route table) and QML gets as the singleton
    // Navigator. instance() forwards to it while callers move.
    static Navigator &instance();
    static Navigator *create(QQmlEngine *, QJSEngine *);

    // Adds a route to the table (a route of the same name is replaced).
    void addRoute(RouteDefinition route);
    bool hasRoute(const QString &name) const;

    // Adds `observer` last, or right before `before` when that one is added.
    void addObserver(NavigatorObserver *observer, NavigatorObserver *before = nullptr);
    void removeObserver(NavigatorObserver *observer);
    // In the order they are told of every change.
    const std::vector<NavigatorObserver *> &observers() const { return _observers; }

    // Navigation starts before these return; nothing waits for a page's result.
    void jump2Page(const QString &route, const QVariant &arguments = {}, JumpType type = JumpType::to);
    void jumpToMain();
    void navBack(const QVariant &result = {});
    // Pops the entry when it is the page on top; anything else stays.
    void closeEntry(quint64 entryId, const QVariant &result = {});
    // Removes every page (the app is going away).
    void reset();

    QString currentRoute() const;
    QVariant currentArguments() const;
    std::optional<quint64> currentEntryId() const;
    int depth() const { return static_cast<int>(_stack.size()); }
    QStringList routeNames() const;
    const std::vector<Entry> &entries() const { return _stack; }
    bool isOnStack(quint64 entryId) const;

    // Back requests (Esc, the platform's back action) for the page on top:
    // refused when any handler of that page refuses, else the page is popped.
    void addBackHandler(quint64 entryId, QObject *handler);
    void removeBackHandler(QObject *handler);
    Q_INVOKABLE void handleBackRequest();
    // Asked first on every back request (the dialog overlay); true keeps it.
    void setBackInterceptor(std::function<bool()> interceptor);

    // The view side. attachView() gives the pages to show now, bottom first.
    Q_INVOKABLE QVariantList attachView();
    Q_INVOKABLE void detachView();
    Q_INVOKABLE void pageGone(int entryId);

signals:
    void stackChanged();
    // The view keeps its `keep` bottom pages and puts `page` on top of them
    // (an empty map: none), animated over `durationMs` or at once.
    void viewChange(int keep, const QVariantMap &page, bool animated, int durationMs);

private:
    const RouteDefinition *_route(const QString &name) const;
    Entry _makeEntry(const RouteDefinition &route, const QVariant &arguments);
    QVariantMap _pageOf(const Entry &entry);
    std::optional<qsizetype> _indexOf(const QString &name, bool topmost = true) const;
    // Takes the entries from `from` up out of the stack (top first), releases
    // their registrations and tells the observers (didPop or didRemove).
    void _removeFrom(qsizetype from, bool asPop);
    // Puts a new entry for `route` above the `keep` bottom entries; the others
    // leave (as one replaced page with `asReplace`, else as removed ones).
    void _push(const RouteDefinition &route, const QVariant &arguments, qsizetype keep, bool asReplace);
    void _releaseEntry(const Entry &entry);
    void _disposePending(quint64 entryId);
    static RouteRef _ref(const Entry &entry) { return RouteRef{entry.id, entry.name}; }

    DependencyRegistry &_registry;
    std::map<QString, RouteDefinition> _routes;
    std::vector<Entry> _stack;
    std::vector<NavigatorObserver *> _observers;
    std::map<quint64, std::vector<QPointer<QObject>>> _backHandlers;
    std::map<quint64, std::vector<std::unique_ptr<QObject>>> _pendingDisposal;
    std::function<bool()> _backInterceptor;
    int _views = 0;
    quint64 _nextId = 0;
};

// The navigation functions every subsystem uses (on the application's
// navigator).
void jump2Page(const QString &route, const QVariant &arguments = {}, JumpType type = JumpType::to);
void jumpToMain();
void navBack(const QVariant &result = {});
